// SPDX-License-Identifier: MIT
// The named semaphore of count 1 on POSIX.
//
// A POSIX named semaphore outlives the processes that use it, and its count
// has no maximum. To make it live exactly as long as some handle refers to
// it, every handle keeps a companion object open (shm_open, same name plus
// ".ref") and holds open-file-description locks on two of its bytes:
//   byte 0  "init": held exclusively while a handle joins or leaves, so that
//           two creators never end up with different semaphores;
//   byte 1  "ref": held shared by every live handle. The kernel drops it when
//           the handle is closed or its process dies, so a joiner that can
//           take it exclusively knows that no handle is left: whatever
//           semaphore exists is stale (perhaps left taken by a killed
//           process) and is replaced by a fresh one of count 1.
// The last handle to leave removes the semaphore and the companion.
//
// The companion also holds, mapped by every handle, a "held" word: set by
// whoever takes the semaphore, cleared by the one release that gives it
// back. A release that finds it clear fails, so no release can raise the
// count above 1, and no system call is spent on that.
#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "frame/alloc.h"
#include "frame/platform/platform.h"

namespace q5::platform {

inline constexpr std::size_t kPosixNameSize = 80;

// The companion's content.
struct SharedState {
  std::atomic<std::uint32_t> held;  // 1 from a taken wait to its release
};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

struct NamedSemaphore {
  sem_t* sem;
  SharedState* shared;  // mapped from the companion
  int refFd;
  char semName[kPosixNameSize];  // /q5util-<uid>-<hash>
  char refName[kPosixNameSize];  // the same with ".ref"
};

namespace {

enum : off_t { kInitByte = 0, kRefByte = 1 };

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
  struct stat sa {
  }, sb{};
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

SharedState* MapShared(int fd) {
  void* p = mmap(nullptr, sizeof(SharedState), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return p == MAP_FAILED ? nullptr : static_cast<SharedState*>(p);
}

// Under the init lock: takes a reference, maps the shared state and opens the
// semaphore, creating fresh ones when no other handle exists.
bool JoinLocked(NamedSemaphore& s) {
  s.sem = SEM_FAILED;
  s.shared = nullptr;
  if (LockByte(s.refFd, kRefByte, F_WRLCK, false)) {
    // No handle left anywhere: whatever exists is stale.
    sem_unlink(s.semName);
    if (ftruncate(s.refFd, sizeof(SharedState)) == 0) s.shared = MapShared(s.refFd);
    if (s.shared != nullptr) {
      new (s.shared) SharedState{};
      s.sem = sem_open(s.semName, O_CREAT | O_EXCL, 0600, 1u);
    }
    if (s.sem != SEM_FAILED && LockByte(s.refFd, kRefByte, F_RDLCK, false)) return true;
  } else if (LockByte(s.refFd, kRefByte, F_RDLCK, false)) {
    s.shared = MapShared(s.refFd);
    if (s.shared != nullptr) {
      s.sem = sem_open(s.semName, 0);
      if (s.sem == SEM_FAILED && errno == ENOENT) {
        // Removed behind the handles' backs: start a fresh one.
        s.shared->held.store(0);
        s.sem = sem_open(s.semName, O_CREAT, 0600, 1u);
      }
    }
    if (s.sem != SEM_FAILED) return true;
  }
  const int error = errno;
  if (s.sem != SEM_FAILED) sem_close(s.sem);
  if (s.shared != nullptr) munmap(s.shared, sizeof(SharedState));
  errno = error;
  return false;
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
  if (!JoinLocked(*s)) {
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
  munmap(s->shared, sizeof(SharedState));
  // Waits for joiners and leavers; should the lock fail, the reference is
  // still dropped and a later joiner replaces what is left.
  LockByte(s->refFd, kInitByte, F_WRLCK, true);
  LeaveLocked(*s);
  MemFree(s);
}

namespace {
uint32_t Wait(NamedSemaphore& s, uint32_t timeoutMs) {
  if (timeoutMs == 0) {
    for (;;) {
      if (sem_trywait(s.sem) == 0) return kWaitTaken;
      if (errno == EAGAIN) return kWaitTimeout;
      if (errno != EINTR) return kWaitFailed;
    }
  }
  if (timeoutMs == kWaitForever) {
    for (;;) {
      if (sem_wait(s.sem) == 0) return kWaitTaken;
      if (errno != EINTR) return kWaitFailed;
    }
  }
  // An absolute deadline: an interrupted wait goes on for the time left.
  const timespec deadline = Deadline(timeoutMs);
  for (;;) {
    if (sem_clockwait(s.sem, CLOCK_MONOTONIC, &deadline) == 0) return kWaitTaken;
    if (errno == ETIMEDOUT) return kWaitTimeout;
    if (errno != EINTR) return kWaitFailed;
  }
}
}  // namespace

uint32_t SemaphoreWait(NamedSemaphore* s, uint32_t timeoutMs) noexcept {
  if (Q5_PLATFORM_FAULT(Call::kSemaphoreWait)) return kWaitFailed;
  const uint32_t result = Wait(*s, timeoutMs);
  if (result == kWaitTaken) s->shared->held.store(1);
  return result;
}

bool SemaphoreRelease(NamedSemaphore* s) noexcept {
  if (Q5_PLATFORM_FAULT(Call::kSemaphoreRelease)) return false;
  // Only the release that clears "held" may raise the count.
  std::uint32_t held = 1;
  if (!s->shared->held.compare_exchange_strong(held, 0)) {
    errno = EOVERFLOW;
    return false;
  }
  if (sem_post(s->sem) != 0) {
    const int error = errno;
    s->shared->held.store(1);
    errno = error;
    return false;
  }
  return true;
}

}  // namespace q5::platform
