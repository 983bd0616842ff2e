/* SPDX-License-Identifier: MIT */
// The inside of the POSIX path lock, shared by path_lock.cpp (joining,
// waiting, giving back) and line_queue.cpp (lines handed to the holder).
//
// Each lock is one small file in the user's lock directory (lock_dir.h),
// mapped by every handle: a lock word, the record of the last line end, a
// table of the joined handles with the process-id namespace of each one's
// process (by which a waiter judges a holder that it cannot see in /proc),
// and a queue of slots in which writers that find the lock taken leave
// their finished lines for the holder to write.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "frame/platform/platform.h"
#include "frame/platform/posix/path_lock/lock_dir.h"

namespace q5::platform {

// The lock word: 0 when free; otherwise the holder's identity, its process
// id shifted left by one in the low half and the low 32 bits of its start
// time in the high half, with kSleepers in the low half when a waiter may be
// asleep on it. Waiters sleep on the low half, which changes whenever the
// lock is given back or passes to another process.
using Word = std::uint64_t;
inline constexpr Word kFree = 0;
inline constexpr Word kSleepers = 1;

// A slot of the queue: one line of one writer (line_queue.cpp tells its
// states). Only the state and the owner are read by others than the slot's
// current party; every other field is written by one party and read by the
// next after a change of state.
inline constexpr std::size_t kSlots = 64;
inline constexpr std::size_t kSlotText = 936;  // kStampRoom, then the line after its stamp
inline constexpr std::size_t kSlotTail = kSlotText - kStampRoom;

struct alignas(64) Slot {
  // Low half: status, the sleeping mark and a generation (writers sleep on
  // it); high half: the process id of the writer that owns the slot.
  std::atomic<std::uint64_t> state;
  std::atomic<Word> owner;  // the owning writer's process, as in the lock word
  std::uint64_t ticket;     // the order in which lines were handed over
  std::uint64_t device;     // the file that the writer last wrote to
  std::uint64_t inode;
  // Set by the holder before its write: where its group and this line go.
  std::int64_t groupStart;
  std::int64_t offset;
  // The writer's local time minus UTC, in seconds: `utcBefore` until
  // `zoneChange` (seconds since the epoch), `utcAfter` from then on.
  std::int64_t zoneChange;
  std::int32_t utcBefore;
  std::int32_t utcAfter;
  std::uint16_t tailLength;
  std::uint16_t stampLength;  // set by the holder
  std::uint8_t stamped;
  std::atomic<std::uint8_t> placed;  // `groupStart` and `offset` are set
  std::int16_t status;               // LineStatus, when done
  std::int32_t error;
  char text[kSlotText];
};
static_assert(sizeof(Slot) == 1024);
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

// The half of a 64-bit shared word that a futex waits on: its low 32 bits.
inline std::atomic<std::uint32_t>* LowHalfOf(std::atomic<std::uint64_t>& word) {
  auto* halves = reinterpret_cast<std::atomic<std::uint32_t>*>(&word);
  return std::endian::native == std::endian::little ? halves : halves + 1;
}

// The bitmaps are hints, each kept by the rule given with it; the states of
// the slots are the truth, and a hint that a party's death left wrong only
// costs a look.
struct LineQueue {
  // Set once a writer has taken the slot, cleared once it is free again.
  alignas(64) std::atomic<std::uint64_t> used;
  // Set once a line is handed over or goes back to the queue.
  alignas(64) std::atomic<std::uint64_t> ready;
  std::atomic<std::uint64_t> tickets;
  // Set before a slot is orphaned; cleared by a holder that finds it settled.
  std::atomic<std::uint64_t> orphaned;
  Slot slots[kSlots];
};

// A process-id namespace: the device and inode of /proc/<pid>/ns/pid; 0
// and 0 when not known.
struct Namespace {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool Known() const { return device != 0 || inode != 0; }
  bool operator==(const Namespace&) const = default;
};

// A joined handle's record in the member table: its process, as in the lock
// word, and that process's namespace. The handle holds an exclusive lock on
// the record's member byte while it is joined. A record is written with its
// identity cleared first and set last, so that a reader that finds the same
// identity before and after reading the namespace read a whole record.
struct Member {
  std::atomic<Word> identity;  // kFree: unused
  std::atomic<std::uint64_t> nsDevice;
  std::atomic<std::uint64_t> nsInode;
};
inline constexpr std::size_t kMembers = 128;
inline constexpr off_t kFirstMemberByte = 2;  // record i's member byte is this + i

// The file's content. A process whose file size limit is below the whole
// (RLIMIT_FSIZE) makes the file without the queue: its size then ends
// before `queue`, `flags` says so, and every handle writes its lines itself.
// Below even that, the process cannot make the file (EFBIG), but joins one
// that another made.
inline constexpr std::uint32_t kHasQueue = 1;
struct SharedState {
  std::uint32_t magic;
  std::uint32_t flags;
  std::atomic<Word> word;
  LineEnd end;  // used by the lock holder only
  // Non-zero once a handle joined whose namespace is not the one of the
  // handle that set the file up, or is not known.
  std::atomic<std::uint32_t> mixed;
  std::atomic<std::uint64_t> nsDevice;  // the namespace of the handle that set the file up
  std::atomic<std::uint64_t> nsInode;
  Member members[kMembers];
  LineQueue queue;
};
static_assert(std::atomic<Word>::is_always_lock_free);
inline constexpr std::size_t kSizeWithoutQueue = offsetof(SharedState, queue);

// The queue, or null when the file has none.
inline LineQueue* QueueOf(SharedState& shared) {
  return (shared.flags & kHasQueue) != 0 ? &shared.queue : nullptr;
}

struct PathLock {
  // The mapped file: in a forked child the parent's until the child joins
  // afresh.
  std::atomic<SharedState*> shared;
  int fd;
  // The process that joined, and its ForkGeneration(): a copy in a forked
  // child, where the generation differs, joins afresh.
  std::atomic<pid_t> pid;
  std::atomic<std::uint64_t> joinedIn;
  // The process of which a thread joins afresh, or 0. A process forked while
  // a thread of its parent joined finds its parent's id here, and takes over.
  std::atomic<pid_t> adopter;
  Word identity;              // this process's lock word, made when it joined
  Namespace ns;               // this process's namespace, read when it joined
  int member;                 // this handle's record in the member table, or -1
  // The parent's mapping in a child that joined afresh, unmapped only when
  // the handle goes, since another thread may still be giving the lock back
  // through it.
  SharedState* inherited;
  char object[33];                   // the file's name: 32 hex digits
  char path[kLockDirPathSize + 34];  // the lock directory and the file's name
};

// How long a waiter spins on a taken lock before it sleeps: a few times the
// usual hold (one write of a few lines) and much less than a sleep and a
// wake.
inline constexpr long kSpinNs = 50000;
// A sleeping waiter first looks whether the holder still lives after this
// long, then again at longer and longer intervals up to the last, and once
// more at its deadline.
inline constexpr long kFirstCheckNs = 10000000;
inline constexpr long kLastCheckNs = 100000000;

std::int64_t NowNs() noexcept;
timespec AtNs(std::int64_t ns) noexcept;
// Tells the processor that the caller spins.
inline void Pause() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Makes the handle usable in the calling process (a handle inherited
// through fork() joins afresh); false with errno set.
bool Ready(PathLock& s) noexcept;
// PathLockWait without its fault point.
std::uint32_t TakeLock(PathLock& s, std::uint32_t timeoutMs) noexcept;
// True when the process that the word names has ended, judged through the
// handle s (path_lock.cpp); false when that cannot be told.
bool HolderGone(const PathLock& s, Word w) noexcept;

// The queue's part of taking over the lock of a holder that died: lines it
// had taken but not finished go back to their writers to settle.
void OrphanClaimedLines(SharedState& shared) noexcept;
// The queue's part of giving the lock back, after the word is free: a
// writer whose line still waits, asleep, is woken to take the lock.
void NudgeWaitingLine(SharedState& shared) noexcept;

}  // namespace q5::platform
