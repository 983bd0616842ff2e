// The named semaphore of count 1 on POSIX.
//
// A POSIX named semaphore outlives the processes that use it, and its count
// has no maximum. To make it live exactly as long as some handle refers to
// it, every handle keeps a companion object open (shm_open, same name plus
// ".ref") and holds open-file-description locks on three of its bytes:
//   byte 0  "init": held exclusively while a handle joins or leaves, so that
//           two creators never end up with different semaphores;
//   byte 1  "ref": held shared by every live handle. The kernel drops it when
//           the handle is closed or its process dies, so a joiner that can
//           take it exclusively knows that no handle is left: whatever
//           semaphore exists is stale (perhaps left taken by a killed
//           process) and is replaced by a fresh one of count 1;
//   byte 2  "release": held exclusively around reading and raising the count,
//           so that two releases can never raise it above 1.
// The last handle to leave removes the semaphore and the companion.
#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "frame/alloc.h"
#include "frame/platform/platform.h"

namespace q5::platform {

inline constexpr std::size_t kPosixNameSize = 80;

struct NamedSemaphore {
  sem_t* sem;
  int refFd;
  char semName[kPosixNameSize];  // /q5util-<uid>-<hash>
  char refName[kPosixNameSize];  // the same with ".ref"
};

namespace {

enum : off_t { kInitByte = 0, kRefByte = 1, kReleaseByte = 2 };

// FNV-1a over 128 bits: names of different texts never meet in practice.
void Hash128(const char* text, std::uint64_t& high, std::uint64_t& low) {
  __extension__ using U128 = unsigned __int128;
  U128 hash = (static_cast<U128>(0x6c62272e07bb0142ull) << 64) | 0x62b821756295c58dull;
  const U128 prime = (static_cast<U128>(0x0000000001000000ull) << 64) | 0x000000000000013Bull;
  for (const char* p = text; *p != '\0'; ++p) {
    hash ^= static_cast<unsigned char>(*p);
    hash *= prime;
  }
  high = static_cast<std::uint64_t>(hash >> 64);
  low = static_cast<std::uint64_t>(hash);
}

void MakeNames(const char* name, NamedSemaphore& s) {
  std::uint64_t high = 0, low = 0;
  Hash128(name, high, low);
  const auto uid = static_cast<unsigned long>(geteuid());
  const auto h = static_cast<unsigned long long>(high);
  const auto l = static_cast<unsigned long long>(low);
  std::snprintf(s.semName, sizeof s.semName, "/q5util-%lu-%016llx%016llx", uid, h, l);
  std::snprintf(s.refName, sizeof s.refName, "/q5util-%lu-%016llx%016llx.ref", uid, h, l);
}

bool LockByte(int fd, off_t byte, short type, bool wait) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  for (;;) {
    if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0) return true;
    if (errno != EINTR) return false;
  }
}

bool SameObject(int a, int b) {
  struct stat sa {}, sb {};
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// Opens the companion and takes its init lock. A companion that its last
// user removed while we waited for the lock is left for the one that now
// carries the name. -1 on failure.
int OpenCompanionLocked(const char* refName) {
  for (;;) {
    const int fd = shm_open(refName, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    if (!LockByte(fd, kInitByte, F_WRLCK, true)) {
      const int error = errno;
      close(fd);
      errno = error;
      return -1;
    }
    const int current = shm_open(refName, O_RDWR | O_CLOEXEC, 0);
    const bool same = current >= 0 && SameObject(fd, current);
    const int error = errno;
    if (current >= 0) close(current);
    if (same) return fd;
    close(fd);
    if (current < 0 && error != ENOENT) {
      errno = error;
      return -1;
    }
  }
}

// Under the init lock: drops this handle's reference; when it was the last,
// removes the semaphore and the companion. Closing the companion releases
// every lock of this handle.
void LeaveLocked(NamedSemaphore& s) {
  if (LockByte(s.refFd, kRefByte, F_WRLCK, false)) {
    sem_unlink(s.semName);
    shm_unlink(s.refName);
  }
  close(s.refFd);
}

// Under the init lock: takes a reference and opens the semaphore, creating a
// fresh one when no other handle exists.
sem_t* JoinLocked(NamedSemaphore& s) {
  if (LockByte(s.refFd, kRefByte, F_WRLCK, false)) {
    // No handle left anywhere: any existing semaphore is stale.
    sem_unlink(s.semName);
    sem_t* sem = sem_open(s.semName, O_CREAT | O_EXCL, 0600, 1u);
    if (sem == SEM_FAILED || !LockByte(s.refFd, kRefByte, F_RDLCK, false)) {
      if (sem != SEM_FAILED) sem_close(sem);
      return nullptr;
    }
    return sem;
  }
  if (!LockByte(s.refFd, kRefByte, F_RDLCK, false)) return nullptr;
  sem_t* sem = sem_open(s.semName, 0);
  if (sem == SEM_FAILED && errno == ENOENT) {
    // Removed behind the handles' backs: start a fresh one.
    sem = sem_open(s.semName, O_CREAT, 0600, 1u);
  }
  return sem == SEM_FAILED ? nullptr : sem;
}

timespec Deadline(uint32_t timeoutMs) {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  t.tv_sec += static_cast<time_t>(timeoutMs / 1000);
  t.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
  if (t.tv_nsec >= 1000000000L) {
    t.tv_nsec -= 1000000000L;
    ++t.tv_sec;
  }
  return t;
}

}  // namespace

NamedSemaphore* SemaphoreOpen(const char* name) noexcept {
  if (Q5_PLATFORM_FAULT(Call::kSemaphoreOpen)) return nullptr;
  auto* s = static_cast<NamedSemaphore*>(MemAlloc(sizeof(NamedSemaphore)));
  if (s == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  MakeNames(name, *s);
  s->refFd = OpenCompanionLocked(s->refName);
  if (s->refFd < 0) {
    MemFree(s);
    return nullptr;
  }
  s->sem = JoinLocked(*s);
  if (s->sem == nullptr) {
    const int error = errno;
    LeaveLocked(*s);
    MemFree(s);
    errno = error;
    return nullptr;
  }
  LockByte(s->refFd, kInitByte, F_UNLCK, false);
  return s;
}

void SemaphoreClose(NamedSemaphore* s) noexcept {
  sem_close(s->sem);
  // Waits for joiners and leavers; should the lock fail, the reference is
  // still dropped and a later joiner replaces what is left.
  LockByte(s->refFd, kInitByte, F_WRLCK, true);
  LeaveLocked(*s);
  MemFree(s);
}

uint32_t SemaphoreWait(NamedSemaphore* s, uint32_t timeoutMs) noexcept {
  if (Q5_PLATFORM_FAULT(Call::kSemaphoreWait)) return kWaitFailed;
  if (timeoutMs == 0) {
    for (;;) {
      if (sem_trywait(s->sem) == 0) return kWaitTaken;
      if (errno == EAGAIN) return kWaitTimeout;
      if (errno != EINTR) return kWaitFailed;
    }
  }
  if (timeoutMs == kWaitForever) {
    for (;;) {
      if (sem_wait(s->sem) == 0) return kWaitTaken;
      if (errno != EINTR) return kWaitFailed;
    }
  }
  // An absolute deadline: an interrupted wait goes on for the time left.
  const timespec deadline = Deadline(timeoutMs);
  for (;;) {
    if (sem_clockwait(s->sem, CLOCK_MONOTONIC, &deadline) == 0) return kWaitTaken;
    if (errno == ETIMEDOUT) return kWaitTimeout;
    if (errno != EINTR) return kWaitFailed;
  }
}

bool SemaphoreRelease(NamedSemaphore* s) noexcept {
  if (Q5_PLATFORM_FAULT(Call::kSemaphoreRelease)) return false;
  if (!LockByte(s->refFd, kReleaseByte, F_WRLCK, true)) return false;
  int value = 0;
  bool released = false;
  if (sem_getvalue(s->sem, &value) == 0) {
    if (value < 1) {
      released = sem_post(s->sem) == 0;
    } else {
      errno = EOVERFLOW;
    }
  }
  const int error = errno;
  LockByte(s->refFd, kReleaseByte, F_UNLCK, false);
  errno = error;
  return released;
}

}  // namespace q5::platform
