// SPDX-License-Identifier: MIT
// Log lines through the path lock on POSIX, written in groups.
//
// A writer that finds the lock free takes it and writes its line. A writer
// that finds it taken leaves its finished line in a slot of the lock file's
// queue and waits. Whoever holds the lock to write writes its own line and
// every line left for the same file in one appending write, in the order in
// which they were handed over, and tells each writer its result; the time
// stamps of a group are read once, with the lock held and the file open.
// So under contention the lock passes once per group, not once per line.
//
// A slot goes through these states:
//   free -> filling (a writer took it) -> ready (handed over)
//   ready -> claimed (a holder is writing it) -> done (result set)
//   ready -> free (its writer gave up at its deadline)
//   ready -> refused (the holder writes another file: the writer writes it)
//   claimed -> orphaned (the holder died; the writer settles it from the file)
//   done, refused -> free (its writer took the result)
// Only a slot's writer frees it. A writer that dies leaves its slot taken;
// a writer that finds no free slot frees the slots of writers that ended.
//
// Waking: a holder that finishes a slot whose writer may sleep wakes it once
// the lock is given back. A writer goes to sleep only after marking its slot
// and then finding the lock taken; whoever gives the lock back looks for
// such a slot after freeing the word and wakes it to take the lock. Each
// side writes first and reads the other's after, so one of them always sees
// the other.
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>

#include "frame/platform/append_alone.h"
#include "frame/platform/platform.h"
#include "frame/platform/posix/append_lines.h"
#include "frame/platform/posix/path_lock/lock_file.h"
#include "frame/platform/posix/path_lock/lock_syscalls.h"

namespace q5::platform {
namespace {

enum : std::uint32_t {
  kSlotFree = 0,
  kSlotFilling = 1,
  kSlotReady = 2,
  kSlotClaimed = 3,
  kSlotDone = 4,
  kSlotRefused = 5,
  kSlotOrphaned = 6,
  kStatusMask = 0xff,
  kSlotSleeping = 0x100,  // its writer may be asleep on the state
  kSlotNudged = 0x200,    // the lock was given back while the line waited
};

constexpr std::uint32_t Status(std::uint32_t state) { return state & kStatusMask; }
constexpr std::uint64_t Bit(unsigned i) { return std::uint64_t{1} << i; }

LineResult Failed(LineStatus status, int error) { return LineResult{status, error}; }

#ifdef Q5UTIL_TESTING
thread_local void (*tGroupHook)(testing::GroupMoment) = nullptr;
#endif

// ---- The writer's side ------------------------------------------------------

// Frees the slots of writers that ended while they held them; true when one
// was freed.
bool FreeSlotsOfEndedWriters(LineQueue& q) {
  bool freed = false;
  for (unsigned i = 0; i < kSlots; ++i) {
    Slot& slot = q.slots[i];
    std::uint32_t state = slot.state.load(std::memory_order_acquire);
    const std::uint32_t status = Status(state);
    if ((q.used.load() & Bit(i)) == 0) continue;
    if (status != kSlotFilling && status != kSlotDone && status != kSlotRefused &&
        status != kSlotOrphaned) {
      continue;
    }
    if (!HolderGone(slot.owner.load(std::memory_order_relaxed))) continue;
    if (slot.state.compare_exchange_strong(state, kSlotFree)) {
      q.used.fetch_and(~Bit(i));
      freed = true;
    }
  }
  return freed;
}

// A free slot, now this writer's; -1 when every slot is taken.
int TakeSlot(LineQueue& q, Word owner) {
  bool looked = false;
  std::uint64_t used = q.used.load();
  for (;;) {
    if (used == ~std::uint64_t{0}) {
      if (looked || !FreeSlotsOfEndedWriters(q)) return -1;
      looked = true;
      used = q.used.load();
      continue;
    }
    const auto i = static_cast<unsigned>(std::countr_one(used));
    if (q.used.compare_exchange_weak(used, used | Bit(i))) {
      Slot& slot = q.slots[i];
      slot.owner.store(owner, std::memory_order_relaxed);
      slot.state.store(kSlotFilling, std::memory_order_release);
      return static_cast<int>(i);
    }
  }
}

void FreeSlot(LineQueue& q, int i) {
  q.slots[i].state.store(kSlotFree, std::memory_order_release);
  q.used.fetch_and(~Bit(static_cast<unsigned>(i)));
}

// The local time's distance from UTC in this process, now.
std::int32_t UtcOffsetNow() {
  const time_t now = time(nullptr);
  tm local{};
  if (localtime_r(&now, &local) == nullptr) return 0;
  return static_cast<std::int32_t>(local.tm_gmtoff);
}

// Copies the line into the slot and hands it over.
void Publish(LineQueue& q, int i, const AppendTarget& target, const PendingLine& line) {
  Slot& slot = q.slots[i];
  slot.tailLength = static_cast<std::uint32_t>(line.tailLength);
  slot.device = target.device;
  slot.inode = target.inode;
  slot.stamped = line.stamped ? 1 : 0;
  slot.utcOffset = line.stamped ? UtcOffsetNow() : 0;
  slot.placed.store(0, std::memory_order_relaxed);
  std::memcpy(slot.text + kStampRoom, line.tail, line.tailLength);
  slot.ticket = q.tickets.fetch_add(1, std::memory_order_relaxed);
  slot.state.store(kSlotReady);
  q.ready.fetch_or(Bit(static_cast<unsigned>(i)));
}

// The result that a holder left in the slot, with the line as it wrote it.
LineResult Collect(LineQueue& q, int i, PendingLine& line) {
  Slot& slot = q.slots[i];
  char* start = line.tail - slot.stampLength;
  std::memcpy(start, slot.text + kStampRoom - slot.stampLength, slot.stampLength);
  line.start = start;
  line.length = slot.stampLength + line.tailLength;
  const LineResult result{static_cast<LineStatus>(slot.status), slot.error};
  FreeSlot(q, i);
  return result;
}

// ---- The holder's side ------------------------------------------------------

struct Group {
  int slots[kSlots];
  std::size_t count = 0;
};

// Takes every line handed over for the target's file, in the order of
// handing over; a line for another file is refused, since only its writer
// can open the file that its path names. `own` is the holder's own slot (or
// -1), taken whatever file it names. Returns the slots to wake.
std::uint64_t ClaimLines(LineQueue& q, const AppendTarget& target, int own, Group& group) {
  std::uint64_t wake = 0;
  std::uint64_t keep = 0;  // orphans of another file: their writers settle them
  std::uint64_t handed = q.ready.exchange(0);
  if (own >= 0) handed |= Bit(static_cast<unsigned>(own));
  while (handed != 0) {
    const auto i = static_cast<unsigned>(std::countr_zero(handed));
    handed &= handed - 1;
    Slot& slot = q.slots[i];
    std::uint32_t state = slot.state.load(std::memory_order_acquire);
    if (Status(state) == kSlotOrphaned) keep |= Bit(i);
    while (Status(state) == kSlotReady) {
      const bool sameFile = static_cast<int>(i) == own ||
                            (slot.device == target.device && slot.inode == target.inode);
      const std::uint32_t next =
          (sameFile ? kSlotClaimed : kSlotRefused) | (state & kSlotSleeping);
      if (slot.state.compare_exchange_weak(state, next, std::memory_order_acq_rel)) {
        if (sameFile) {
          slot.placed.store(0, std::memory_order_relaxed);
          group.slots[group.count++] = static_cast<int>(i);
        } else if ((state & kSlotSleeping) != 0) {
          wake |= Bit(i);
        }
        break;
      }
    }
  }
  if (keep != 0) q.ready.fetch_or(keep);
  std::sort(group.slots, group.slots + group.count,
            [&q](int a, int b) { return q.slots[a].ticket < q.slots[b].ticket; });
  return wake;
}

LocalTime ToLocalTime(const tm& t, long nanoseconds) {
  return LocalTime{static_cast<unsigned>(t.tm_year + 1900), static_cast<unsigned>(t.tm_mon + 1),
                   static_cast<unsigned>(t.tm_mday),        static_cast<unsigned>(t.tm_hour),
                   static_cast<unsigned>(t.tm_min),         static_cast<unsigned>(t.tm_sec),
                   static_cast<unsigned>(nanoseconds / 1000000)};
}

// Stamps the holder's own line and each stamped line of the group with one
// reading of the clock, each in its writer's local time.
void StampGroup(LineQueue* q, const Group& group, PendingLine* own, StampWriter stamp) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  if (own != nullptr) {
    tm local{};
    localtime_r(&now.tv_sec, &local);
    StampLine(*own, ToLocalTime(local, now.tv_nsec));
  }
  for (std::size_t k = 0; k < group.count; ++k) {
    Slot& slot = q->slots[group.slots[k]];
    slot.stampLength = 0;
    if (slot.stamped == 0) continue;
    const time_t shifted = now.tv_sec + slot.utcOffset;
    tm local{};
    gmtime_r(&shifted, &local);
    char text[kStampRoom];
    const std::size_t length = stamp(ToLocalTime(local, now.tv_nsec), text);
    std::memcpy(slot.text + kStampRoom - length, text, length);
    slot.stampLength = static_cast<std::uint16_t>(length);
  }
}

// Sets a claimed slot's result; true when its writer may sleep.
bool Finish(Slot& slot, LineStatus status, int error) {
  slot.status = static_cast<std::int32_t>(status);
  slot.error = error;
  return (slot.state.exchange(kSlotDone, std::memory_order_acq_rel) & kSlotSleeping) != 0;
}

// Requeues an orphaned line: it waits for a holder again.
void Requeue(LineQueue& q, unsigned i) {
  Slot& slot = q.slots[i];
  std::uint32_t state = slot.state.load();
  while (Status(state) == kSlotOrphaned &&
         !slot.state.compare_exchange_weak(state, kSlotReady | (state & kSlotSleeping))) {
  }
  q.ready.fetch_or(Bit(i));
}

// Settles, as the lock's holder with the file open, the lines of this file
// that a holder took and then died with: the file's size tells which of
// them its write finished (done), which it never reached (back in the
// queue, to be written now) and which it cut. A cut line is the file's last;
// its piece is taken back, and it goes back in the queue. `own` is the
// holder's own slot (or -1): an orphan of another file, it fails.
// Returns the slots to wake.
std::uint64_t SettleOrphans(LineQueue& q, AppendTarget& target, int own) {
  std::uint64_t wake = 0;
  std::uint64_t orphans = q.orphaned.load();
  if (orphans == 0) return 0;
  int placed[kSlots];
  std::size_t count = 0;
  while (orphans != 0) {
    const auto i = static_cast<unsigned>(std::countr_zero(orphans));
    orphans &= orphans - 1;
    Slot& slot = q.slots[i];
    if (Status(slot.state.load(std::memory_order_acquire)) != kSlotOrphaned) {
      q.orphaned.fetch_and(~Bit(i));
      continue;
    }
    if (slot.device != target.device || slot.inode != target.inode) {
      // Left for its writer, which may know the file; the writer's own
      // line of another file fails.
      if (static_cast<int>(i) == own) {
        q.orphaned.fetch_and(~Bit(i));
        slot.stampLength = 0;
        Finish(slot, LineStatus::kWriteFailed, EIO);
      }
      continue;
    }
    q.orphaned.fetch_and(~Bit(i));
    if (slot.placed.load(std::memory_order_acquire) == 0) {
      Requeue(q, i);
    } else {
      placed[count++] = static_cast<int>(i);
    }
  }
  std::sort(placed, placed + count,
            [&q](int a, int b) { return q.slots[a].offset < q.slots[b].offset; });
  for (std::size_t k = 0; k < count; ++k) {
    const auto i = static_cast<unsigned>(placed[k]);
    Slot& slot = q.slots[i];
    const std::int64_t size = target.size;
    const std::int64_t lineEnd = slot.offset + slot.stampLength + slot.tailLength;
    if (lineEnd <= size) {
      if (Finish(slot, LineStatus::kWritten, 0) && placed[k] != own) wake |= Bit(i);
    } else if (slot.offset >= size || CutBack(target, size, slot.offset)) {
      Requeue(q, i);
    } else {
      if (Finish(slot, LineStatus::kWriteFailed, EIO) && placed[k] != own) wake |= Bit(i);
    }
  }
  return wake;
}

struct HolderOutcome {
  LineResult own{LineStatus::kWritten, 0};
  std::uint64_t wake = 0;  // slots whose writers are to be woken
};

// Writes, as the lock's holder, its own line (or null) and the lines handed
// over for its file; `ownSlot` is the holder's own slot when its line is in
// the queue (or -1).
HolderOutcome WriteGroup(SharedState& shared, AppendTarget& target, const char* path,
                         StampWriter stamp, PendingLine* own, int ownSlot) {
  LineQueue* queue = QueueOf(shared);
  HolderOutcome out;
  if (!OpenTarget(target, path)) {
    const int error = errno;
    out.own = Failed(LineStatus::kOpenFailed, error);
    if (own != nullptr) StampLine(*own, Now());
    if (ownSlot >= 0) {
      // Only the holder's own line fails: the others stay for a holder that
      // can open the file.
      Slot& slot = queue->slots[ownSlot];
      std::uint32_t state = slot.state.load();
      while (Status(state) == kSlotReady) {
        if (slot.state.compare_exchange_weak(state, kSlotClaimed | (state & kSlotSleeping))) {
          slot.stampLength = 0;
          Finish(slot, LineStatus::kOpenFailed, error);
          break;
        }
      }
    }
    return out;
  }

#ifdef Q5UTIL_TESTING
  if (tGroupHook != nullptr) tGroupHook(testing::GroupMoment::kTaken);
#endif
  Group group;
  if (queue != nullptr) {
    out.wake = SettleOrphans(*queue, target, ownSlot);
    out.wake |= ClaimLines(*queue, target, ownSlot, group);
  }
  StampGroup(queue, group, own, stamp);

  // Where each line goes, recorded in its slot before the write, so that a
  // holder that dies inside the write leaves enough for the writers to tell
  // which of their lines reached the file.
  LineEnd* end = &shared.end;
  const bool needBreak = NeedsLineBreak(target, end);
  LinePart parts[kMaxAppendLines];
  std::size_t count = 0;
  std::int64_t at = target.size + (needBreak ? 2 : 0);
  if (own != nullptr) {
    parts[count++] = {own->start, own->length};
    at += static_cast<std::int64_t>(own->length);
  }
  for (std::size_t k = 0; k < group.count; ++k) {
    Slot& slot = queue->slots[group.slots[k]];
    const std::size_t length = slot.stampLength + slot.tailLength;
    parts[count++] = {slot.text + kStampRoom - slot.stampLength, length};
    slot.offset = at;
    at += static_cast<std::int64_t>(length);
    slot.placed.store(1, std::memory_order_release);
  }

#ifdef Q5UTIL_TESTING
  if (tGroupHook != nullptr) tGroupHook(testing::GroupMoment::kBeforeWrite);
#endif
  std::size_t whole = 0;
  const AppendResult appended = AppendLines(target, parts, count, end, needBreak, whole);
  const int error = appended == AppendResult::kWritten ? 0 : errno;
#ifdef Q5UTIL_TESTING
  if (tGroupHook != nullptr) tGroupHook(testing::GroupMoment::kAfterWrite);
#endif
  EndLine(target);
  std::size_t k = 0;
  if (own != nullptr) {
    if (whole == 0) out.own = Failed(LineStatus::kWriteFailed, error);
    k = 1;
  }
  for (std::size_t g = 0; g < group.count; ++g, ++k) {
    const int i = group.slots[g];
    const bool written = k < whole;
    if (Finish(queue->slots[i], written ? LineStatus::kWritten : LineStatus::kWriteFailed,
               written ? 0 : error) &&
        i != ownSlot) {
      out.wake |= Bit(static_cast<unsigned>(i));
    }
  }
  return out;
}

// Gives the lock back after a group, then wakes the writers whose lines it
// finished or refused.
void EndGroup(PathLock& s, SharedState& shared, std::uint64_t wake) {
  PathLockRelease(&s);
  while (wake != 0) {
    const auto i = static_cast<unsigned>(std::countr_zero(wake));
    wake &= wake - 1;
    osFutexWake(&shared.queue.slots[i].state, 1);
  }
}

}  // namespace

void OrphanClaimedLines(SharedState& shared) noexcept {
  if (QueueOf(shared) == nullptr) return;
  LineQueue& q = *QueueOf(shared);
  for (unsigned i = 0; i < kSlots; ++i) {
    Slot& slot = q.slots[i];
    std::uint32_t state = slot.state.load();
    while (Status(state) == kSlotClaimed) {
      if (slot.state.compare_exchange_weak(state, kSlotOrphaned | (state & kSlotSleeping))) {
        q.orphaned.fetch_or(Bit(i));
        q.ready.fetch_or(Bit(i));
        if ((state & kSlotSleeping) != 0) osFutexWake(&slot.state, 1);
        break;
      }
    }
  }
}

void NudgeWaitingLine(SharedState& shared) noexcept {
  if (QueueOf(shared) == nullptr) return;
  LineQueue& q = *QueueOf(shared);
  std::uint64_t waiting = q.ready.load();
  while (waiting != 0) {
    const auto i = static_cast<unsigned>(std::countr_zero(waiting));
    waiting &= waiting - 1;
    Slot& slot = q.slots[i];
    std::uint32_t state = slot.state.load();
    if (Status(state) != kSlotReady && Status(state) != kSlotOrphaned) continue;
    // A writer that does not sleep finds the lock free by itself.
    if ((state & kSlotSleeping) == 0) return;
    if (slot.state.compare_exchange_strong(state, state | kSlotNudged)) {
      osFutexWake(&slot.state, 1);
      return;
    }
  }
}

namespace {

// A line that the writer writes as the holder, after waiting for the lock
// on its word.
LineResult WriteAfterWait(PathLock& s, AppendTarget& target, const char* path,
                          std::uint32_t timeoutMs, PendingLine& line) {
  if (TakeLock(s, timeoutMs) != kWaitTaken) {
    const int error = errno;
    StampLine(line, Now());
    return Failed(LineStatus::kNotLocked, error);
  }
  SharedState& shared = *s.shared.load(std::memory_order_acquire);
  const HolderOutcome out = WriteGroup(shared, target, path, line.stamp, &line, -1);
  EndGroup(s, shared, out.wake);
  return out.own;
}

// The wait of a writer whose line is in slot i, until the line is settled
// or the deadline passes while nobody has taken the line yet.
LineResult WaitForLine(PathLock& s, SharedState& shared, AppendTarget& target, const char* path,
                       int i, std::uint32_t timeoutMs, PendingLine& line) {
  LineQueue& q = *QueueOf(shared);
  Slot& slot = q.slots[i];
  std::atomic<Word>& word = shared.word;
  const bool forever = timeoutMs == kWaitForever;
  const std::int64_t begin = NowNs();
  const std::int64_t deadline = begin + static_cast<std::int64_t>(timeoutMs) * 1000000;
  std::int64_t spinEnd = begin + kSpinNs;
  long checkAfter = kFirstCheckNs;
  std::int64_t nextCheck = begin + checkAfter;
  for (;;) {
    std::uint32_t state = slot.state.load(std::memory_order_acquire);
    const std::uint32_t status = Status(state);
    if (status == kSlotDone) return Collect(q, i, line);
    if (status == kSlotRefused) {
      // The holder writes another file than the one this writer wrote to
      // last: the writer opens what its path names and writes its line
      // itself, in the time it has left.
      FreeSlot(q, i);
      const std::int64_t left = (deadline - NowNs()) / 1000000;
      const std::uint32_t rest =
          forever ? kWaitForever : static_cast<std::uint32_t>(std::max<std::int64_t>(left, 1));
      return WriteAfterWait(s, target, path, rest, line);
    }
    // A line waiting for a holder (handed over, or left by a dead one) takes
    // the lock when it is free.
    const bool waiting = status == kSlotReady || status == kSlotOrphaned;
    if (waiting) {
      Word w = word.load();
      if (w == kFree && word.compare_exchange_strong(w, s.identity)) {
        const HolderOutcome out = WriteGroup(shared, target, path, line.stamp, nullptr, i);
        EndGroup(s, shared, out.wake);
        continue;
      }
    }
    std::int64_t now = NowNs();
    if (status == kSlotReady && !forever && now >= deadline) {
      // Given up: the line leaves the queue unwritten, unless a holder took
      // it just now.
      if (slot.state.compare_exchange_strong(state, kSlotFree)) {
        q.used.fetch_and(~Bit(static_cast<unsigned>(i)));
        StampLine(line, Now());
        return Failed(LineStatus::kNotLocked, ETIMEDOUT);
      }
      continue;
    }
    if (now < spinEnd) {
      Pause();
      continue;
    }
    if ((state & kSlotSleeping) == 0) {
      if (!slot.state.compare_exchange_weak(state, state | kSlotSleeping)) continue;
      state |= kSlotSleeping;
      // Marked first, then the word read: a lock given back meanwhile is
      // seen here, or its giver sees the mark.
      if (waiting && word.load() == kFree) continue;
    }
    // A line that a holder took is waited for past the deadline: its result
    // comes with the holder's write.
    const std::int64_t wakeAt =
        forever || now >= deadline || status != kSlotReady ? nextCheck : std::min(nextCheck, deadline);
    const timespec until = AtNs(wakeAt);
    if (osFutexWait(&slot.state, state, &until) == 0 || errno == EAGAIN) {
      // Woken, or the state changed: a line that waits on spins again.
      spinEnd = NowNs() + kSpinNs;
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != ETIMEDOUT) {
      // Cannot sleep: the line leaves the queue if nobody has taken it.
      const int error = errno;
      state = slot.state.load();
      if (Status(state) == kSlotReady && slot.state.compare_exchange_strong(state, kSlotFree)) {
        q.used.fetch_and(~Bit(static_cast<unsigned>(i)));
        StampLine(line, Now());
        return Failed(LineStatus::kNotLocked, error);
      }
      spinEnd = NowNs() + kSpinNs;
      continue;
    }
    now = NowNs();
    if (now >= nextCheck) {
      // A holder that died passes the lock to this writer, which settles
      // what the dead one left and writes what waits.
      Word w = word.load();
      if (w != kFree && HolderGone(w) && word.compare_exchange_strong(w, s.identity | kSleepers)) {
        OrphanClaimedLines(shared);
        const HolderOutcome out = WriteGroup(shared, target, path, line.stamp, nullptr, i);
        EndGroup(s, shared, out.wake);
        continue;
      }
      if (checkAfter < kLastCheckNs) checkAfter *= 2;
      nextCheck = now + checkAfter;
    }
  }
}

}  // namespace

LineResult AppendUnderLock(PathLock* lock, AppendTarget& target, const char* path,
                           std::uint32_t timeoutMs, bool toFile, PendingLine& line) noexcept {
  // A line for the console alone only takes turns.
  if (!toFile) return AppendAlone(lock, target, path, timeoutMs, toFile, line);
  if (Q5_PLATFORM_FAULT(Call::kPathLockWait) || !Ready(*lock)) {
    const int error = errno;
    StampLine(line, Now());
    return Failed(LineStatus::kNotLocked, error);
  }
  PathLock& s = *lock;
  SharedState& shared = *s.shared.load(std::memory_order_acquire);
  Word free = kFree;
  if (shared.word.compare_exchange_strong(free, s.identity)) {
    const HolderOutcome out = WriteGroup(shared, target, path, line.stamp, &line, -1);
    EndGroup(s, shared, out.wake);
    return out.own;
  }
  // A line is handed over only for a file that this writer has written to
  // before, so that the holder can tell that it writes the same file.
  LineQueue* queue = QueueOf(shared);
  if (queue == nullptr || timeoutMs == 0 || target.file == kNoFile ||
      line.tailLength > kSlotTail) {
    return WriteAfterWait(s, target, path, timeoutMs, line);
  }
  const int i = TakeSlot(*queue, s.identity);
  if (i < 0) return WriteAfterWait(s, target, path, timeoutMs, line);
  Publish(*queue, i, target, line);
  return WaitForLine(s, shared, target, path, i, timeoutMs, line);
}

#ifdef Q5UTIL_TESTING
namespace testing {
void SetGroupHook(void (*hook)(GroupMoment moment)) noexcept { tGroupHook = hook; }
}  // namespace testing
#endif

}  // namespace q5::platform
