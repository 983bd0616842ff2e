// SPDX-License-Identifier: MIT
// The lock of a log path on POSIX: a verified lock file with a lock word,
// which behaves as a named semaphore of count 1.
//
// Each name has one small file in the user's lock directory (lock_dir.h),
// named after a hash of the name. Every handle maps it and takes turns on its
// lock word with atomic operations, sleeping in the kernel (futex) only when
// the lock is taken. Open-file-description locks on the file's bytes tie
// the file's life to the handles that use it:
//   byte 0  "join": held exclusively while a handle joins or leaves, so that
//           joiners and leavers take turns;
//   byte 1  "ref": held shared by every live handle. The kernel drops it when
//           the handle is closed or its process dies, so a joiner that can
//           take it exclusively knows that no handle is left: whatever the
//           file holds is stale and is set up afresh, free;
//   byte 2 + i  "member": held exclusively by the handle that owns record i
//           of the member table, and dropped in the same way.
// The last handle to leave removes the file. Nothing outside the directory
// is opened, and a file that is not a regular file of the user's own, closed
// to everyone else, and of the expected size, is refused.
//
// The lock word names the process that took the lock: its id and when it
// started, so that a waiter that has waited a while can tell a holder that
// died (killed inside Log, or between LogLock and LogUnlock) and take the
// lock over from it. The start time tells a process from a later one that
// was given the same id. Holding is still not tied to a thread, nor giving
// back to the process that took it: the process's end is the one thing that
// frees a lock nobody gave back.
//
// Processes of one user that share the lock directory may run in different
// process-id namespaces (containers that share /dev/shm), where neither
// sees the other in /proc and an id names different processes. So every
// joining handle records its process and that process's namespace in the
// member table and holds its member byte. While every handle of the file
// is of one namespace, a waiter asks /proc whether the holder lives, as
// above. Otherwise it looks the holder up in the table: one of its own
// namespace it still judges by /proc (which also sees through a forked
// child that keeps a copy of the holder's descriptor, and with it the
// holder's member byte); one of another namespace, or of one that cannot be
// read, lives while one of its member bytes is held, and has died once none
// is. A holder without a record counts as alive, as does one that cannot be
// looked at: no judgement ever makes two holders. A handle left while its
// process holds the lock keeps its record, so that the lock stays taken
// while that process lives, as far as its namespace can be judged by /proc.
//
// A handle inherited through fork() shares its open file description with
// the parent's, and with it the parent's locks; the child therefore joins
// afresh at its first use; a copy that it never used is just closed.
#include <stdio.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <ctime>
#include <algorithm>
#include <new>

#include "frame/alloc.h"
#include "frame/platform/platform.h"
#include "frame/platform/posix/forks.h"
#include "frame/platform/posix/path_lock/lock_dir.h"
#include "frame/platform/posix/path_lock/lock_file.h"
#include "frame/platform/posix/path_lock/lock_syscalls.h"

namespace q5::platform {
namespace {

constexpr std::uint32_t kMagic = 0x51354c34u;  // "Q5L4", and this layout

enum : off_t { kJoinByte = 0, kRefByte = 1 };

// Joining and leaving wait for each other at most this long.
constexpr long kJoinBoundMs = 1000;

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

// The half of the word that waiters sleep on.
std::atomic<std::uint32_t>* LowHalf(std::atomic<Word>& word) {
  auto* halves = reinterpret_cast<std::atomic<std::uint32_t>*>(&word);
  return std::endian::native == std::endian::little ? halves : halves + 1;
}
std::uint32_t Low(Word w) { return static_cast<std::uint32_t>(w); }

// The lock word of the calling process. Without a start time (no /proc) it
// names the process by its id alone.
Word SelfIdentity(pid_t self) {
  std::uint64_t start = 0;
  if (osProcessStart(0, &start) != 0) start = 0;
  const auto pid = static_cast<std::uint32_t>(self);
  return (static_cast<Word>(static_cast<std::uint32_t>(start)) << 32) | (Word{pid} << 1);
}



// The wait of a taken lock: spin for a while, then sleep until the holder
// gives the lock back, looking now and then whether it still lives.
// Spins on the word for kSpinNs, measured on the clock; true when it took
// the lock, writing `as` into it.
bool Spin(std::atomic<Word>& word, Word as) {
  const std::int64_t spinEnd = NowNs() + kSpinNs;
  do {
    Pause();
    Word c = word.load(std::memory_order_relaxed);
    if (c == kFree && word.compare_exchange_strong(c, as)) return true;
  } while (NowNs() < spinEnd);
  return false;
}

uint32_t WaitContended(const PathLock& s, SharedState* shared, Word mine, uint32_t timeoutMs) {
  std::atomic<Word>& word = shared->word;
  // The holder usually gives the lock back within the time of one write:
  // spinning that long saves a sleep and a wake.
  if (Spin(word, mine)) return kWaitTaken;

  const bool forever = timeoutMs == kWaitForever;
  const std::int64_t begin = NowNs();
  const std::int64_t deadline = begin + static_cast<std::int64_t>(timeoutMs) * 1000000;
  long checkAfter = kFirstCheckNs;
  std::int64_t nextCheck = begin + checkAfter;
  // Whoever takes the lock after sleeping keeps the sleepers' mark, since
  // more of them may be waiting.
  const Word mineMarked = mine | kSleepers;
  for (;;) {
    Word c = word.load();
    if (c == kFree) {
      if (word.compare_exchange_strong(c, mineMarked)) return kWaitTaken;
      continue;
    }
    if ((c & kSleepers) == 0 && !word.compare_exchange_strong(c, c | kSleepers)) continue;
    c |= kSleepers;
    const std::int64_t wakeAt = forever ? nextCheck : std::min(nextCheck, deadline);
    const timespec until = AtNs(wakeAt);
    if (osFutexWait(LowHalf(word), Low(c), &until) == 0) {
      // Woken: the lock was given back, and a spinner may have been faster;
      // spinning again spares another sleep behind it.
      if (Spin(word, mineMarked)) return kWaitTaken;
      continue;
    }
    if (errno == EAGAIN || errno == EINTR) continue;
    if (errno != ETIMEDOUT) return kWaitFailed;
    const std::int64_t now = NowNs();
    if (now >= nextCheck || (!forever && now >= deadline)) {
      // The holder that the word names now: a dead one's lock is taken over.
      c = word.load();
      if (c != kFree && HolderGone(s, c) && word.compare_exchange_strong(c, mineMarked)) {
        OrphanClaimedLines(*shared);
        return kWaitTaken;
      }
      checkAfter = std::min(checkAfter * 2, kLastCheckNs);
      nextCheck = now + checkAfter;
    }
    if (!forever && now >= deadline) {
      c = kFree;
      return word.compare_exchange_strong(c, mineMarked) ? kWaitTaken : kWaitTimeout;
    }
  }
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

// The largest file that this process may make (RLIMIT_FSIZE): a file size
// limit below the lock file would refuse it, and send SIGXFSZ.
std::uint64_t FileSizeLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

// The namespace of this process, or none known.
Namespace OwnNamespace() {
  Namespace ns;
  if (osPidNamespace(&ns.device, &ns.inode) != 0) ns = Namespace{};
  return ns;
}

// True when a slot of the queue that a writer holds names that process.
bool OwnsSlot(SharedState& shared, Word identity) {
  LineQueue* queue = QueueOf(shared);
  if (queue == nullptr) return false;
  const std::uint64_t used = queue->used.load();
  for (std::size_t i = 0; i < kSlots; ++i) {
    if ((used & (std::uint64_t{1} << i)) != 0 &&
        queue->slots[i].owner.load(std::memory_order_relaxed) == identity) {
      return true;
    }
  }
  return false;
}

off_t MemberByte(std::size_t i) { return kFirstMemberByte + static_cast<off_t>(i); }

// Takes a record of the member table for the joining handle, with the join
// lock held: one whose member byte nobody holds, and which is unused or was
// left by a handle that is gone, unless the lock word or a slot of the
// queue still names that handle's process. The record's index, or -1 when
// the table has none to give; the handle then holds no member byte.
int ClaimMember(int fd, SharedState& shared, Word identity, const Namespace& ns) {
  const Word holder = shared.word.load() & ~kSleepers;
  for (std::size_t i = 0; i < kMembers; ++i) {
    if (!LockByte(fd, MemberByte(i), F_WRLCK)) continue;
    Member& m = shared.members[i];
    const Word was = m.identity.load();
    if (was == kFree || (was != holder && !OwnsSlot(shared, was))) {
      m.identity.store(kFree);
      m.nsDevice.store(ns.device);
      m.nsInode.store(ns.inode);
      m.identity.store(identity);
      return static_cast<int>(i);
    }
    LockByte(fd, MemberByte(i), F_UNLCK);
  }
  return -1;
}

// Clears the handle's record, unless its process holds the lock: a process
// that leaves its handle holding the lock keeps it while it lives.
void ReleaseMember(PathLock& s, SharedState& shared) {
  if (s.member < 0) return;
  if ((shared.word.load() & ~kSleepers) != s.identity) {
    shared.members[s.member].identity.store(kFree);
  }
  s.member = -1;
}

// The whole size is mapped; of a file without the queue only the part
// before it is ever touched.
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

// Joins the lock of s.object for process `self`: opens (or makes) its file
// in the lock directory, checks it, takes a reference, maps it and records
// the handle in its member table. False with errno set.
bool Join(PathLock& s, pid_t self) {
  s.member = -1;
  s.identity = SelfIdentity(self);
  s.ns = OwnNamespace();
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
        const std::uint64_t limit = FileSizeLimit();
        const bool queue = limit >= sizeof(SharedState);
        if (limit < kSizeWithoutQueue) {
          errno = EFBIG;
          break;
        }
        const off_t size = queue ? sizeof(SharedState) : kSizeWithoutQueue;
        // Cut to nothing first: every byte reads as 0, every record unused.
        if (osFtruncate(fd, 0) != 0 || osFtruncate(fd, size) != 0) break;
        mapped = Map(fd);
        if (mapped == nullptr) break;
        mapped->word.store(kFree);
        mapped->end = LineEnd{};
        mapped->flags = queue ? kHasQueue : 0;
        mapped->nsDevice.store(s.ns.device);
        mapped->nsInode.store(s.ns.inode);
        mapped->mixed.store(s.ns.Known() ? 0 : 1);
        mapped->magic = kMagic;
      } else {
        // Others use it: it must have been set up in full.
        if (errno != EAGAIN || osFstat(fd, &info) != 0) break;
        if (info.st_size != static_cast<off_t>(sizeof(SharedState)) &&
            info.st_size != static_cast<off_t>(kSizeWithoutQueue)) {
          errno = EPERM;
          break;
        }
        mapped = Map(fd);
        if (mapped == nullptr) break;
        const bool queue = info.st_size == static_cast<off_t>(sizeof(SharedState));
        if (mapped->magic != kMagic || ((mapped->flags & kHasQueue) != 0) != queue) {
          errno = EPERM;
          break;
        }
        // Set before this handle can take the lock, so that a waiter that
        // finds the lock this process's sees it.
        if (!s.ns.Known() || s.ns.device != mapped->nsDevice.load() ||
            s.ns.inode != mapped->nsInode.load()) {
          mapped->mixed.store(1);
        }
      }
      s.member = ClaimMember(fd, *mapped, s.identity, s.ns);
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
    if (mapped != nullptr) ReleaseMember(s, *mapped);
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
void Leave(PathLock& s) {
  if (s.fd < 0) return;
  if (SharedState* shared = s.shared.load()) ReleaseMember(s, *shared);
  const timespec deadline = Deadline(kJoinBoundMs);
  const bool last = LockJoinByte(s.fd, deadline) && LockByte(s.fd, kRefByte, F_WRLCK);
  Drop(s.shared.load(), s.fd, s.path, last);
}

}  // namespace

std::int64_t NowNs() noexcept {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

timespec AtNs(std::int64_t ns) noexcept {
  return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

namespace {

// By /proc, for a process of the caller's namespace: no process has the
// word's id, or the one that has it started at another time. A holder that
// cannot be looked at counts as alive.
bool GoneByProc(Word w) {
  const auto pid = static_cast<pid_t>(static_cast<std::uint32_t>(w) >> 1);
  const auto started = static_cast<std::uint32_t>(w >> 32);
  std::uint64_t start = 0;
  if (osProcessStart(pid, &start) != 0) return errno == ESRCH;
  return started != 0 && static_cast<std::uint32_t>(start) != started;
}

// True when a handle other than the caller's holds record i's member byte;
// a byte that cannot be tested counts as held. The test takes the byte
// shared for a moment: a joiner that meets it then takes another record.
bool MemberHeld(int fd, std::size_t i) {
  if (!LockByte(fd, MemberByte(i), F_RDLCK)) return true;
  LockByte(fd, MemberByte(i), F_UNLCK);
  return false;
}

bool JoinedHere(const PathLock& s) {
  return s.joinedIn.load(std::memory_order_acquire) == ForkGeneration();
}

}  // namespace

// Whether the word's process has ended, judged through the handle s. While
// every handle of the file is of the caller's namespace, /proc tells. Else
// the member table does: a process of the caller's namespace is judged by
// /proc, one of another namespace (or of one not known) by its member
// bytes, alive while one of them is held; a process without a record counts
// as alive.
bool HolderGone(const PathLock& s, Word w) noexcept {
  SharedState* shared = s.shared.load(std::memory_order_acquire);
  if (shared == nullptr || s.fd < 0) return false;
  const Word holder = w & ~kSleepers;
  if (shared->mixed.load() == 0 && s.ns.Known()) return GoneByProc(holder);
  bool found = false;
  for (std::size_t i = 0; i < kMembers; ++i) {
    const Member& m = shared->members[i];
    if (m.identity.load() != holder) continue;
    const Namespace ns{m.nsDevice.load(), m.nsInode.load()};
    if (m.identity.load() != holder) continue;
    found = true;
    if (static_cast<int>(i) == s.member) return false;  // this handle's own
    if (ns.Known() && ns == s.ns) {
      if (!GoneByProc(holder)) return false;
    } else if (MemberHeld(s.fd, i)) {
      return false;
    }
  }
  return found;
}

// A handle inherited through fork() joins afresh at its first use in the
// child.
bool Ready(PathLock& s) noexcept {
  if (JoinedHere(s)) return s.shared.load(std::memory_order_acquire) != nullptr;
  // One thread joins; the others of the process sleep meanwhile, from 20
  // microseconds up to a millisecond at a time, since a join may take up to
  // kJoinBoundMs. A mark of another process came through fork() from a
  // parent whose thread was joining, and that thread is not here to clear it.
  const pid_t self = osGetpid();
  long pauseNs = 20000;
  for (;;) {
    pid_t adopter = s.adopter.load(std::memory_order_acquire);
    if (adopter != self) {
      if (s.adopter.compare_exchange_weak(adopter, self, std::memory_order_acquire)) break;
      continue;
    }
    const timespec pause{0, pauseNs};
    nanosleep(&pause, nullptr);
    if (pauseNs < 1000000) pauseNs *= 2;
  }
  bool ready = JoinedHere(s);
  if (!ready) {
    // Closing the inherited descriptor leaves the parent's locks alone while
    // the parent keeps its own.
    if (s.inherited == nullptr) s.inherited = s.shared.load();
    if (s.fd >= 0) osClose(s.fd);
    s.fd = -1;
    ready = Join(s, self);
    if (ready) {
      s.pid.store(self, std::memory_order_relaxed);
      s.joinedIn.store(ForkGeneration(), std::memory_order_release);
    }
  }
  s.adopter.store(0, std::memory_order_release);
  return ready;
}

uint32_t TakeLock(PathLock& s, uint32_t timeoutMs) noexcept {
  if (!Ready(s)) return kWaitFailed;
  SharedState* shared = s.shared.load(std::memory_order_acquire);
  Word c = kFree;
  if (shared->word.compare_exchange_strong(c, s.identity)) return kWaitTaken;
  if (timeoutMs == 0) return kWaitTimeout;
  return WaitContended(s, shared, s.identity, timeoutMs);
}

PathLock* PathLockOpen(const char* name) noexcept {
  if (Q5_PLATFORM_FAULT(Call::kPathLockOpen)) return nullptr;
  auto* s = static_cast<PathLock*>(MemAlloc(sizeof(PathLock)));
  if (s == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  new (s) PathLock{};
  s->fd = -1;
  ObjectName(name, s->object);
  const pid_t self = osGetpid();
  if (!Join(*s, self)) {
    const int error = errno;
    s->~PathLock();
    MemFree(s);
    errno = error;
    return nullptr;
  }
  s->pid.store(self, std::memory_order_relaxed);
  s->joinedIn.store(ForkGeneration(), std::memory_order_release);
  return s;
}

void PathLockClose(PathLock* s) noexcept {
  SharedState* shared = s->shared.load();
  if (JoinedHere(*s)) {
    Leave(*s);
  } else {
    // A copy inherited through fork() and never joined here: the parent's.
    if (shared != nullptr) osMunmap(shared, sizeof(SharedState));
    if (s->fd >= 0) osClose(s->fd);
  }
  if (s->inherited != nullptr && s->inherited != shared) osMunmap(s->inherited, sizeof(SharedState));
  s->~PathLock();
  MemFree(s);
}

uint32_t PathLockWait(PathLock* s, uint32_t timeoutMs) noexcept {
  if (Q5_PLATFORM_FAULT(Call::kPathLockWait)) return kWaitFailed;
  return TakeLock(*s, timeoutMs);
}

bool PathLockRelease(PathLock* s) noexcept {
  if (Q5_PLATFORM_FAULT(Call::kPathLockRelease)) return false;
  // Without a fork check: a copy in a child that has not joined afresh gives
  // back the lock that it shares with its parent.
  SharedState* shared = s->shared.load(std::memory_order_acquire);
  if (shared == nullptr) {
    errno = ENOLCK;
    return false;
  }
  std::atomic<Word>& word = shared->word;
  Word c = word.load();
  do {
    if (c == kFree) {
      // The count would exceed 1.
      errno = EOVERFLOW;
      return false;
    }
  } while (!word.compare_exchange_weak(c, kFree));
  // A failed wake leaves a sleeper to its next look; the lock is free anyway.
  if ((c & kSleepers) != 0) osFutexWake(LowHalf(word), 1);
  NudgeWaitingLine(*shared);
  return true;
}

LineEnd* PathLockLineEnd(PathLock* s) noexcept {
  SharedState* shared = s->shared.load(std::memory_order_acquire);
  return shared != nullptr ? &shared->end : nullptr;
}

#ifdef Q5UTIL_TESTING
namespace testing {
void PlantHolder(PathLock* s, int pid, std::uint64_t start) noexcept {
  if (!Ready(*s)) return;
  const Word holder = (static_cast<Word>(static_cast<std::uint32_t>(start)) << 32) |
                      (Word{static_cast<std::uint32_t>(pid)} << 1);
  s->shared.load()->word.store(holder);
}
bool ProcessStartOf(int pid, std::uint64_t& start) noexcept {
  return osProcessStart(static_cast<pid_t>(pid), &start) == 0;
}
}  // namespace testing
#endif

}  // namespace q5::platform
