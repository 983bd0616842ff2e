// SPDX-License-Identifier: MIT
// The named semaphore of count 1 on POSIX.
//
// Each name has one small file in the user's lock directory (lock_dir.h),
// named after a hash of the name. Every handle maps it and takes turns on its
// lock word with atomic operations, sleeping in the kernel (futex) only when
// the lock is taken. Open-file-description locks on two of the file's bytes
// tie the file's life to the handles that use it:
//   byte 0  "join": held exclusively while a handle joins or leaves, so that
//           joiners and leavers take turns;
//   byte 1  "ref": held shared by every live handle. The kernel drops it when
//           the handle is closed or its process dies, so a joiner that can
//           take it exclusively knows that no handle is left: whatever the
//           file holds is stale (perhaps the lock of a killed holder) and is
//           set up afresh, free.
// The last handle to leave removes the file. Nothing outside the directory
// is opened, and a file that is not a regular file of the user's own, closed
// to everyone else, and of the expected size, is refused.
//
// A handle inherited through fork() shares its open file description with
// the parent's, and with it the parent's locks; the child therefore joins
// afresh at its first use; a copy that it never used is just closed.
#include <sched.h>
#include <stdio.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <new>

#include "frame/alloc.h"
#include "frame/platform/platform.h"
#include "frame/platform/posix/lock_dir.h"
#include "frame/platform/posix/lock_syscalls.h"

namespace q5::platform {
namespace {

constexpr std::uint32_t kMagic = 0x51354c4bu;  // "Q5LK", and this layout
constexpr std::uint32_t kFree = 0, kTaken = 1, kTakenWithSleepers = 2;

// The file's content.
struct SharedState {
  std::uint32_t magic;
  std::atomic<std::uint32_t> word;  // kFree, kTaken or kTakenWithSleepers
  LineEnd end;                      // used by the lock holder only
};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

enum : off_t { kJoinByte = 0, kRefByte = 1 };

// Joining and leaving wait for each other at most this long.
constexpr long kJoinBoundMs = 1000;
// Rounds of spinning on a taken lock before sleeping.
constexpr int kSpins = 100;

}  // namespace

struct NamedSemaphore {
  // The mapped file: in a forked child the parent's until the child joins
  // afresh.
  std::atomic<SharedState*> shared;
  int fd;
  // The process that joined: a copy in a forked child joins afresh.
  std::atomic<pid_t> pid;
  std::atomic_flag adopting;  // a thread of a forked child is joining afresh
  // The parent's mapping in a child that joined afresh, unmapped only when
  // the handle goes, since another thread may still be giving the lock back
  // through it.
  SharedState* inherited;
  char object[33];                   // the file's name: 32 hex digits
  char path[kLockDirPathSize + 34];  // the lock directory and the file's name
};

namespace {

// FNV-1a over 128 bits: names of different texts never meet in practice.
void ObjectName(const char* text, char (&out)[33]) {
  __extension__ using U128 = unsigned __int128;
  U128 hash = (static_cast<U128>(0x6c62272e07bb0142ull) << 64) | 0x62b821756295c58dull;
  const U128 prime = (static_cast<U128>(0x0000000001000000ull) << 64) | 0x000000000000013Bull;
  for (const char* p = text; *p != '\0'; ++p) {
    hash ^= static_cast<unsigned char>(*p);
    hash *= prime;
  }
  snprintf(out, sizeof out, "%016llx%016llx", static_cast<unsigned long long>(hash >> 64),
           static_cast<unsigned long long>(hash));
}

timespec Deadline(long ms) {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  t.tv_sec += static_cast<time_t>(ms / 1000);
  t.tv_nsec += (ms % 1000) * 1000000L;
  if (t.tv_nsec >= 1000000000L) {
    t.tv_nsec -= 1000000000L;
    ++t.tv_sec;
  }
  return t;
}

bool Passed(const timespec& deadline) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec > deadline.tv_sec ||
         (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec);
}

// One byte's lock without waiting: true when set; false with errno EAGAIN
// when another description holds a conflicting lock.
bool LockByte(int fd, off_t byte, short type) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = byte;
  range.l_len = 1;
  for (;;) {
    if (osLockRange(fd, &range) == 0) return true;
    if (errno == EACCES) errno = EAGAIN;
    if (errno != EINTR) return false;
  }
}

// The join lock, waiting until the deadline: joins and leaves are short, so
// a poll that backs off from 20 microseconds to 2 milliseconds suffices.
bool LockJoinByte(int fd, const timespec& deadline) {
  long pauseNs = 20000;
  for (;;) {
    if (LockByte(fd, kJoinByte, F_WRLCK)) return true;
    if (errno != EAGAIN) return false;
    if (Passed(deadline)) {
      errno = ETIMEDOUT;
      return false;
    }
    const timespec pause{0, pauseNs};
    nanosleep(&pause, nullptr);
    if (pauseNs < 2000000) pauseNs *= 2;
  }
}

// A regular file of the user's own that nobody else may open, with no link
// count above 1 (nobody put a second name on it; 0 means that a leaver just
// removed it, and the joiner then finds the name changed). Its mode is 0600,
// or short of it by owner bits that a umask took from a file just made;
// those are put back.
bool IsOwnLockFile(int fd, const struct stat& info) {
  if (!S_ISREG(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & 07177) != 0 ||
      info.st_nlink > 1) {
    return false;
  }
  return (info.st_mode & 0600) == 0600 || osFchmod(fd, 0600) == 0;
}

SharedState* Map(int fd) {
  void* p = osMmap(nullptr, sizeof(SharedState), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return p == MAP_FAILED ? nullptr : static_cast<SharedState*>(p);
}

// Drops what a join took: the locks, the mapping and the descriptor; the
// file too when `remove` says that nobody else uses it. The locks are given
// up in so many words, since closing the descriptor alone does not end them
// while a forked child still maps the file through its copy of it.
void Drop(SharedState* mapped, int fd, const char* path, bool remove) {
  const int error = errno;
  if (remove) osUnlinkAt(AT_FDCWD, path, 0);
  if (fd >= 0) {
    struct flock all {};
    all.l_type = F_UNLCK;
    all.l_whence = SEEK_SET;
    osLockRange(fd, &all);
  }
  if (mapped != nullptr) osMunmap(mapped, sizeof(SharedState));
  if (fd >= 0) osClose(fd);
  errno = error;
}

// Joins the lock of s.object: opens (or makes) its file in the lock
// directory, checks it, takes a reference and maps it. False with errno set.
bool Join(NamedSemaphore& s) {
  char dirPath[kLockDirPathSize];
  const int dir = OpenLockDir(dirPath);
  if (dir < 0) return false;
  snprintf(s.path, sizeof s.path, "%s/%s", dirPath, s.object);
  const timespec deadline = Deadline(kJoinBoundMs);
  SharedState* mapped = nullptr;
  int fd = -1;
  bool joined = false;
  bool fresh = false;
  for (;;) {
    fd = osOpenAt(dir, s.object, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    struct stat info {};
    if (fd < 0 || osFstat(fd, &info) != 0) break;
    if (!IsOwnLockFile(fd, info)) {
      errno = EPERM;
      break;
    }
    if (!LockJoinByte(fd, deadline)) break;
    // A leaver may have removed the file while this joiner waited: then the
    // file at the name, if any, is the one to join.
    struct stat named {};
    if (osFstatAt(dir, s.object, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == info.st_dev &&
        named.st_ino == info.st_ino) {
      if (LockByte(fd, kRefByte, F_WRLCK)) {
        // No handle is left: set the file up afresh.
        fresh = true;
        if (osFtruncate(fd, 0) != 0 || osFtruncate(fd, sizeof(SharedState)) != 0) break;
        mapped = Map(fd);
        if (mapped == nullptr) break;
        mapped->word.store(kFree);
        mapped->end = LineEnd{};
        mapped->magic = kMagic;
      } else {
        // Others use it: it must have been set up in full.
        if (errno != EAGAIN || osFstat(fd, &info) != 0) break;
        if (info.st_size != static_cast<off_t>(sizeof(SharedState))) {
          errno = EPERM;
          break;
        }
        mapped = Map(fd);
        if (mapped == nullptr) break;
        if (mapped->magic != kMagic) {
          errno = EPERM;
          break;
        }
      }
      joined = LockByte(fd, kRefByte, F_RDLCK) && LockByte(fd, kJoinByte, F_UNLCK);
      break;
    }
    // The name now holds another file, or none: try again with that.
    osClose(fd);
    fd = -1;
    if (Passed(deadline)) {
      errno = ETIMEDOUT;
      break;
    }
  }
  const int error = errno;
  osClose(dir);
  errno = error;
  if (!joined) {
    // Only a fresh setup is removed: a file that others use stays theirs.
    Drop(mapped, fd, s.path, fresh);
    return false;
  }
  s.fd = fd;
  s.shared.store(mapped, std::memory_order_release);
  return true;
}

// Leaves a joined lock: the last handle removes the file. Should the join
// lock not come in time, the reference is dropped all the same and a later
// joiner sets the file up afresh.
void Leave(NamedSemaphore& s) {
  if (s.fd < 0) return;
  const timespec deadline = Deadline(kJoinBoundMs);
  const bool last = LockJoinByte(s.fd, deadline) && LockByte(s.fd, kRefByte, F_WRLCK);
  Drop(s.shared.load(), s.fd, s.path, last);
}

bool JoinedHere(const NamedSemaphore& s) {
  return s.pid.load(std::memory_order_acquire) == osGetpid();
}

// Makes the handle usable in the calling process: a handle inherited through
// fork() joins afresh at its first use in the child.
bool Ready(NamedSemaphore& s) {
  if (JoinedHere(s)) return s.shared.load(std::memory_order_acquire) != nullptr;
  while (s.adopting.test_and_set(std::memory_order_acquire)) {
    sched_yield();
  }
  bool ready = JoinedHere(s);
  if (!ready) {
    // Closing the inherited descriptor leaves the parent's locks alone while
    // the parent keeps its own.
    if (s.inherited == nullptr) s.inherited = s.shared.load();
    if (s.fd >= 0) osClose(s.fd);
    s.fd = -1;
    ready = Join(s);
    if (ready) s.pid.store(osGetpid(), std::memory_order_release);
  }
  s.adopting.clear(std::memory_order_release);
  return ready;
}

}  // namespace

NamedSemaphore* SemaphoreOpen(const char* name) noexcept {
  if (Q5_PLATFORM_FAULT(Call::kSemaphoreOpen)) return nullptr;
  auto* s = static_cast<NamedSemaphore*>(MemAlloc(sizeof(NamedSemaphore)));
  if (s == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  new (s) NamedSemaphore{};
  s->fd = -1;
  ObjectName(name, s->object);
  if (!Join(*s)) {
    const int error = errno;
    s->~NamedSemaphore();
    MemFree(s);
    errno = error;
    return nullptr;
  }
  s->pid.store(osGetpid(), std::memory_order_release);
  return s;
}

void SemaphoreClose(NamedSemaphore* s) noexcept {
  SharedState* shared = s->shared.load();
  if (JoinedHere(*s)) {
    Leave(*s);
  } else {
    // A copy inherited through fork() and never joined here: the parent's.
    if (shared != nullptr) osMunmap(shared, sizeof(SharedState));
    if (s->fd >= 0) osClose(s->fd);
  }
  if (s->inherited != nullptr && s->inherited != shared) osMunmap(s->inherited, sizeof(SharedState));
  s->~NamedSemaphore();
  MemFree(s);
}

uint32_t SemaphoreWait(NamedSemaphore* s, uint32_t timeoutMs) noexcept {
  if (Q5_PLATFORM_FAULT(Call::kSemaphoreWait)) return kWaitFailed;
  if (!Ready(*s)) return kWaitFailed;
  std::atomic<std::uint32_t>& word = s->shared.load(std::memory_order_acquire)->word;
  std::uint32_t c = kFree;
  if (word.compare_exchange_strong(c, kTaken)) return kWaitTaken;
  if (timeoutMs == 0) return kWaitTimeout;
  for (int i = 0; i < kSpins; ++i) {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
    c = word.load(std::memory_order_relaxed);
    if (c == kFree && word.compare_exchange_strong(c, kTaken)) return kWaitTaken;
  }
  // Sleep until woken or the deadline, marking the word so that the holder
  // knows that it must wake a sleeper.
  const timespec deadline = Deadline(timeoutMs == kWaitForever ? 0 : static_cast<long>(timeoutMs));
  if (c != kTakenWithSleepers) c = word.exchange(kTakenWithSleepers);
  while (c != kFree) {
    if (osFutexWait(&word, kTakenWithSleepers, timeoutMs == kWaitForever ? nullptr : &deadline) != 0) {
      if (errno == ETIMEDOUT) return kWaitTimeout;
      if (errno != EAGAIN && errno != EINTR) return kWaitFailed;
    }
    c = word.exchange(kTakenWithSleepers);
  }
  return kWaitTaken;
}

bool SemaphoreRelease(NamedSemaphore* s) noexcept {
  if (Q5_PLATFORM_FAULT(Call::kSemaphoreRelease)) return false;
  // Without a fork check: a copy in a child that has not joined afresh gives
  // back the lock that it shares with its parent.
  SharedState* shared = s->shared.load(std::memory_order_acquire);
  if (shared == nullptr) {
    errno = ENOLCK;
    return false;
  }
  std::atomic<std::uint32_t>& word = shared->word;
  std::uint32_t c = word.load();
  do {
    if (c == kFree) {
      // The count would exceed 1.
      errno = EOVERFLOW;
      return false;
    }
  } while (!word.compare_exchange_weak(c, kFree));
  // A failed wake leaves a sleeper to its deadline; the lock is free anyway.
  if (c == kTakenWithSleepers) osFutexWake(&word, 1);
  return true;
}

LineEnd* SemaphoreLineEnd(NamedSemaphore* s) noexcept {
  SharedState* shared = s->shared.load(std::memory_order_acquire);
  return shared != nullptr ? &shared->end : nullptr;
}

}  // namespace q5::platform
