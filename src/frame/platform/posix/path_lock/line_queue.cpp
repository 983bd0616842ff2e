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
// A slot goes through these states (line_slots.h holds their word):
//   free -> filling       a writer takes it, records itself as the owner and
//                         confirms (a slot taken back meanwhile by a writer
//                         that wrongly judged the owner dead fails the
//                         confirmation, and the writer writes alone)
//   filling -> ready      the line is handed over
//   ready -> free         its writer takes it back at its deadline
//   ready -> claimed      the holder takes it, and only then compares its
//                         file with the holder's:
//   claimed -> refused    another file, which only its writer can open; also
//                         a line that the holder's write did not get in (the
//                         holder's own limits, say): its writer writes it
//   claimed -> done       written, or failed for a reason that is everyone's
//   claimed, settling -> orphaned
//                         the holder died: whoever takes the lock over
//   orphaned -> settling  the next holder that has the line's file open
//                         claims it before it reads or changes anything;
//                         from the file's content:
//   settling -> done      found whole, or a cut piece at the file's end
//                         completed
//   settling -> ready     not reached (or a piece taken back): queued again
//   done, refused -> free its writer took the result
//   filling, ready, done, refused, orphaned -> free
//                         a writer that finds every slot taken frees those
//                         whose writer has ended
// Every change advances the slot's generation, so a change decided on an
// earlier reading fails once the slot has moved on. Only the lock's holder
// claims and settles, so a claimed or settling slot always belongs to the
// holder: when it dies, all of them are orphaned, and settling can start
// again any number of times.
//
// A holder never appends to a file before it has settled the orphaned lines
// of that file: a line cut at the file's end can only be completed while
// nothing stands after it. Lines of a file that the holder does not have
// open wait for a holder that has (their own writer, through the file its
// handle keeps), and stay out of every other file.
//
// Waking: a holder that finishes a slot whose writer may sleep wakes it once
// the lock is given back. A writer goes to sleep only after marking its slot
// and then finding the lock taken; whoever gives the lock back looks for
// such a slot after freeing the word, clears its mark and wakes it to take
// the lock. Each side writes first and reads the other's after, so one of
// them always sees the other; a nudge changes the state, so it is never
// lost, and a slot whose writer died takes at most one nudge.
#include <signal.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstring>

#include "frame/platform/append_alone.h"
#include "frame/platform/platform.h"
#include "frame/platform/posix/append_lines.h"
#include "frame/platform/posix/local_clock.h"
#include "frame/platform/posix/path_lock/line_slots.h"
#include "frame/platform/posix/path_lock/lock_file.h"
#include "frame/platform/posix/path_lock/lock_syscalls.h"

namespace q5::platform {

using namespace slots;

namespace {

LineResult Failed(LineStatus status, int error) { return LineResult{status, error}; }

#ifdef Q5UTIL_TESTING
thread_local void (*tGroupHook)(testing::GroupMoment) = nullptr;
thread_local void (*tQueueHook)(testing::QueueStep) = nullptr;
void AtGroupMoment(testing::GroupMoment moment) {
  if (tGroupHook != nullptr) tGroupHook(moment);
}
#define Q5_GROUP_MOMENT(moment) AtGroupMoment(testing::GroupMoment::moment)
#else
#define Q5_GROUP_MOMENT(moment) ((void)0)
#endif

std::uint32_t PidOf(Word identity) { return static_cast<std::uint32_t>(identity) >> 1; }

// ---- The writer's side ------------------------------------------------------

// Frees the slots of writers that ended while they held them; true when one
// was freed. A slot is judged by the owner that its writer recorded, or,
// before the writer confirmed it, by the process id in its state alone.
bool FreeSlotsOfEndedWriters(const PathLock& lock, LineQueue& q, std::uint32_t self) {
  bool freed = false;
  for (unsigned i = 0; i < kSlots; ++i) {
    Slot& slot = q.slots[i];
    State s = slot.state.load(std::memory_order_acquire);
    const std::uint32_t status = StatusOf(s);
    if (status == kSlotFree || status == kSlotClaimed || status == kSlotSettling) continue;
    const std::uint32_t pid = OwnerPid(s);
    if (pid == 0 || pid == self) continue;
    const Word owner = slot.owner.load(std::memory_order_acquire);
    const Word judged = PidOf(owner) == pid ? owner : Word{pid} << 1;
    if (!HolderGone(lock, judged)) continue;
    Q5_QUEUE_STEP(kFreerJudged);
    if (slot.state.compare_exchange_strong(s, Freed(s), std::memory_order_acq_rel)) {
      q.used.fetch_and(~Bit(i));
      freed = true;
    }
  }
  return freed;
}

// A free slot, now this writer's, and its state; -1 when every slot is
// taken. The slots that the hint shows free are tried first, then every
// other: a hint that a writer's death left wrong costs that look only.
int TakeSlot(const PathLock& lock, LineQueue& q, Word owner, State& taken) {
  const std::uint32_t pid = PidOf(owner);
  for (int round = 0; round < 2; ++round) {
    const std::uint64_t hint = q.used.load(std::memory_order_relaxed);
    for (const std::uint64_t candidates : {~hint, hint}) {
      for (std::uint64_t left = candidates; left != 0; left &= left - 1) {
        const auto i = static_cast<unsigned>(std::countr_zero(left));
        Slot& slot = q.slots[i];
        State s = slot.state.load(std::memory_order_acquire);
        if (StatusOf(s) != kSlotFree ||
            !slot.state.compare_exchange_strong(s, TakenBy(s, pid), std::memory_order_acq_rel)) {
          continue;
        }
        q.used.fetch_or(Bit(i), std::memory_order_relaxed);
        Q5_QUEUE_STEP(kSlotTaken);
        // Recorded, then confirmed: a writer that judged the slot's earlier
        // owner (of the same id) dead in between has freed it, and the
        // confirmation fails.
        slot.owner.store(owner, std::memory_order_release);
        State mine = TakenBy(s, pid);
        taken = Moved(mine, kSlotFilling);
        if (!slot.state.compare_exchange_strong(mine, taken, std::memory_order_acq_rel)) return -1;
        Q5_QUEUE_STEP(kSlotConfirmed);
        return static_cast<int>(i);
      }
    }
    if (round == 1 || !FreeSlotsOfEndedWriters(lock, q, pid)) break;
  }
  return -1;
}

// The writer gives its slot up after it took the result. A slot that is no
// longer in that status is not the writer's any more and stays as it is.
void ReleaseSlot(LineQueue& q, int i, std::uint32_t from) {
  Slot& slot = q.slots[i];
  State s = slot.state.load(std::memory_order_acquire);
  while (StatusOf(s) == from) {
    if (slot.state.compare_exchange_weak(s, Freed(s), std::memory_order_acq_rel)) {
      Q5_QUEUE_STEP(kSlotFreed);
      q.used.fetch_and(~Bit(static_cast<unsigned>(i)), std::memory_order_relaxed);
      return;
    }
  }
}

// The writer's zone from now on: its offset now and, should it change
// within a day (summer time), when and to what, so that a line that waits
// across the change is stamped in the time that holds at its write.
void RecordZone(Slot& slot) {
  const ZoneAhead zone = ZoneFrom(time(nullptr));
  slot.utcBefore = zone.before;
  slot.utcAfter = zone.after;
  slot.zoneChange = zone.change;
}

// Copies the line into the slot and hands it over; false when the slot was
// taken from this writer.
bool Publish(LineQueue& q, int i, State filling, const KeptFile& kept, const PendingLine& line) {
  Slot& slot = q.slots[i];
  slot.tailLength = static_cast<std::uint16_t>(line.tailLength);
  std::atomic_ref<std::uint64_t>(slot.device).store(kept.device, std::memory_order_relaxed);
  std::atomic_ref<std::uint64_t>(slot.inode).store(kept.inode, std::memory_order_relaxed);
  slot.stamped = line.stamped ? 1 : 0;
  if (line.stamped) RecordZone(slot);
  slot.placed.store(0, std::memory_order_relaxed);
  std::memcpy(slot.text + kStampRoom, line.tail, line.tailLength);
  slot.ticket = q.tickets.fetch_add(1, std::memory_order_relaxed);
  if (!slot.state.compare_exchange_strong(filling, Moved(filling, kSlotReady),
                                          std::memory_order_acq_rel)) {
    return false;
  }
  q.ready.fetch_or(Bit(static_cast<unsigned>(i)));
  Q5_QUEUE_STEP(kHandedOver);
  return true;
}

// The result that a holder left in the slot, with the line as it wrote it;
// a line that failed before a holder stamped it is stamped now.
LineResult Collect(LineQueue& q, int i, PendingLine& line) {
  Slot& slot = q.slots[i];
  const LineResult result{static_cast<LineStatus>(slot.status), slot.error};
  if (slot.stampLength == 0 && line.stamped && result.status != LineStatus::kWritten) {
    StampLineNow(line);
  } else {
    char* start = line.tail - slot.stampLength;
    std::memcpy(start, slot.text + kStampRoom - slot.stampLength, slot.stampLength);
    line.start = start;
    line.length = slot.stampLength + line.tailLength;
  }
  Q5_QUEUE_STEP(kCollected);
  ReleaseSlot(q, i, kSlotDone);
  return result;
}

// ---- The holder's side ------------------------------------------------------

struct Group {
  int slots[kSlots];
  std::size_t count = 0;
};

bool SameFile(const Slot& slot, const AppendTarget& target) {
  return slot.device == target.device && slot.inode == target.inode;
}

// Takes every line handed over, in the order of handing over, and keeps
// those for the target's file; a line for another file is refused, since
// only its writer can open the file that its path names. `own` is the
// holder's own slot (or -1), kept whatever file it names. Returns the slots
// to wake.
std::uint64_t ClaimLines(LineQueue& q, const AppendTarget& target, int own, Group& group) {
  std::uint64_t wake = 0;
  std::uint64_t keep = 0;  // orphans: a holder of their file settles them
  std::uint64_t handed = q.ready.exchange(0);
  if (own >= 0) handed |= Bit(static_cast<unsigned>(own));
  for (; handed != 0; handed &= handed - 1) {
    const auto i = static_cast<unsigned>(std::countr_zero(handed));
    Slot& slot = q.slots[i];
    const State s = slot.state.load(std::memory_order_acquire);
    if (StatusOf(s) == kSlotOrphaned) keep |= Bit(i);
    if (!Move(slot, kSlotReady, kSlotClaimed)) continue;
    Q5_QUEUE_STEP(kLineClaimed);
    // Claimed, the slot's fields are the holder's to read.
    if (static_cast<int>(i) == own || SameFile(slot, target)) {
      slot.placed.store(0, std::memory_order_relaxed);
      group.slots[group.count++] = static_cast<int>(i);
    } else if (Refuse(slot, kSlotClaimed)) {
      wake |= Bit(i);
    }
  }
  if (keep != 0) q.ready.fetch_or(keep);
  std::sort(group.slots, group.slots + group.count,
            [&q](int a, int b) { return q.slots[a].ticket < q.slots[b].ticket; });
  return wake;
}

// Stamps the holder's own line and each stamped line of the group with one
// reading of the clock, each in its writer's local time at that moment.
void StampGroup(LineQueue* q, const Group& group, PendingLine* own, StampWriter stamp) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  if (own != nullptr) StampLine(*own, own->stamped ? LocalTimeAt(now) : LocalTime{});
  for (std::size_t k = 0; k < group.count; ++k) {
    Slot& slot = q->slots[group.slots[k]];
    slot.stampLength = 0;
    if (slot.stamped == 0) continue;
    const std::int32_t offset =
        static_cast<std::int64_t>(now.tv_sec) < slot.zoneChange ? slot.utcBefore : slot.utcAfter;
    char text[kStampRoom];
    const std::size_t length = stamp(ShiftedTime(now, offset), text);
    std::memcpy(slot.text + kStampRoom - length, text, length);
    slot.stampLength = static_cast<std::uint16_t>(length);
  }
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
  LineEnd* end = &shared.end;
  HolderOutcome out;
  // Lines that a dead holder left in the file that this handle keeps open
  // are settled before the path is looked at again: once the path names
  // another file, this descriptor may be the only way to it.
  if (queue != nullptr && target.file != kNoFile) out.wake |= SettleOrphans(*queue, target, end);
  if (!OpenTarget(target, path)) {
    const int error = errno;
    out.own = Failed(LineStatus::kOpenFailed, error);
    if (own != nullptr) StampLineNow(*own);
    if (ownSlot >= 0) {
      // Only the holder's own line fails: the others stay for a holder that
      // can open the file.
      Slot& slot = queue->slots[ownSlot];
      if (Move(slot, kSlotReady, kSlotClaimed)) {
        slot.stampLength = 0;
        Finish(slot, kSlotClaimed, LineStatus::kOpenFailed, error);
      }
    }
    return out;
  }
  Q5_GROUP_MOMENT(kTaken);
  Q5_QUEUE_STEP(kGroupOpen);
  Group group;
  if (queue != nullptr) {
    out.wake |= SettleOrphans(*queue, target, end);
    out.wake |= ClaimLines(*queue, target, ownSlot, group);
  }
  StampGroup(queue, group, own, stamp);

  // Where each line goes, recorded in its slot before the write, so that a
  // holder that dies inside the write leaves enough for the next one to find
  // which of the lines reached the file.
  const bool needBreak = NeedsLineBreak(target, end);
  LinePart parts[kMaxAppendLines];
  std::size_t count = 0;
  const std::int64_t groupStart = target.size;
  std::int64_t at = groupStart + (needBreak ? 2 : 0);
  if (own != nullptr) {
    parts[count++] = {own->start, own->length};
    at += static_cast<std::int64_t>(own->length);
  }
  for (std::size_t k = 0; k < group.count; ++k) {
    Slot& slot = queue->slots[group.slots[k]];
    const std::size_t length = slot.stampLength + slot.tailLength;
    parts[count++] = {slot.text + kStampRoom - slot.stampLength, length};
    slot.groupStart = groupStart;
    slot.offset = at;
    at += static_cast<std::int64_t>(length);
    slot.placed.store(1, std::memory_order_release);
  }

  Q5_GROUP_MOMENT(kBeforeWrite);
  Q5_QUEUE_STEP(kPlanned);
  std::size_t whole = 0;
  // Nothing to write (a writer whose line was settled, alone): no write,
  // and no line break on its own either.
  const AppendResult appended =
      count == 0 ? AppendResult::kWritten : AppendLines(target, parts, count, end, needBreak, whole);
  const int error = appended == AppendResult::kWritten ? 0 : errno;
  Q5_GROUP_MOMENT(kAfterWrite);
  Q5_QUEUE_STEP(kWritten);
  EndLine(target);
  std::size_t k = 0;
  if (own != nullptr) {
    if (whole == 0) out.own = Failed(LineStatus::kWriteFailed, error);
    k = 1;
  }
  for (std::size_t g = 0; g < group.count; ++g, ++k) {
    const int i = group.slots[g];
    Slot& slot = queue->slots[i];
    bool sleeps;
    if (k < whole) {
      sleeps = Finish(slot, kSlotClaimed, LineStatus::kWritten, 0);
    } else if (i == ownSlot) {
      sleeps = Finish(slot, kSlotClaimed, LineStatus::kWriteFailed, error);
    } else {
      // What this holder could not write may be its own trouble (its file
      // size limit, say): the writer tries itself.
      sleeps = Refuse(slot, kSlotClaimed);
    }
    if (sleeps && i != ownSlot) out.wake |= Bit(static_cast<unsigned>(i));
  }
  Q5_QUEUE_STEP(kFinished);
  return out;
}

// Gives the lock back after a group, then wakes the writers whose lines it
// finished or refused.
void EndGroup(PathLock& s, SharedState& shared, std::uint64_t wake) {
  PathLockRelease(&s);
  for (; wake != 0; wake &= wake - 1) {
    const auto i = static_cast<unsigned>(std::countr_zero(wake));
    osFutexWake(LowHalfOf(shared.queue.slots[i].state), 1);
  }
}

}  // namespace

void OrphanClaimedLines(SharedState& shared) noexcept {
  Q5_QUEUE_STEP(kTookOver);
  LineQueue* q = QueueOf(shared);
  if (q == nullptr) return;
  for (unsigned i = 0; i < kSlots; ++i) {
    Slot& slot = q->slots[i];
    State s = slot.state.load(std::memory_order_acquire);
    while (StatusOf(s) == kSlotClaimed || StatusOf(s) == kSlotSettling) {
      q->orphaned.fetch_or(Bit(i));
      if (slot.state.compare_exchange_weak(s, Moved(s, kSlotOrphaned), std::memory_order_acq_rel)) {
        q->ready.fetch_or(Bit(i));
        if (IsSleeping(s)) osFutexWake(LowHalfOf(slot.state), 1);
        break;
      }
    }
  }
  Q5_QUEUE_STEP(kOrphaned);
}

void NudgeWaitingLine(SharedState& shared) noexcept {
  Q5_QUEUE_STEP(kReleased);
  LineQueue* q = QueueOf(shared);
  if (q == nullptr) return;
  for (std::uint64_t waiting = q->ready.load(); waiting != 0; waiting &= waiting - 1) {
    const auto i = static_cast<unsigned>(std::countr_zero(waiting));
    Slot& slot = q->slots[i];
    State s = slot.state.load(std::memory_order_acquire);
    // A writer that waits awake finds the lock free by itself (should it
    // have died there, the next holder takes its line all the same).
    if (StatusOf(s) == kSlotReady && !IsSleeping(s)) return;
    while ((StatusOf(s) == kSlotReady || StatusOf(s) == kSlotOrphaned) && IsSleeping(s)) {
      // The mark goes with the nudge: a writer that sleeps again marks its
      // slot again, one that died takes no further nudge.
      if (slot.state.compare_exchange_weak(s, MovedAwake(s, StatusOf(s)),
                                           std::memory_order_acq_rel)) {
        osFutexWake(LowHalfOf(slot.state), 1);
        // A writer that has ended cannot take the lock: the nudge goes on
        // to the next sleeper. One that may live (or cannot be looked at)
        // takes it.
        const auto pid = static_cast<pid_t>(OwnerPid(s));
        if (pid <= 0 || kill(pid, 0) == 0 || errno != ESRCH) return;
        break;
      }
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
    StampLineNow(line);
    return Failed(LineStatus::kNotLocked, error);
  }
  SharedState& shared = *s.shared.load(std::memory_order_acquire);
  const HolderOutcome out = WriteGroup(shared, target, path, line.stamp, &line, -1);
  EndGroup(s, shared, out.wake);
  return out.own;
}

// The time left until the deadline, for a wait on the lock word.
std::uint32_t TimeLeft(bool forever, std::int64_t deadline) {
  if (forever) return kWaitForever;
  const std::int64_t left = (deadline - NowNs()) / 1000000;
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(left, 1, kWaitForever - 1));
}

// The wait of a writer whose line is in slot i, until the line is settled
// or the deadline passes while nobody has taken the line yet. A line that a
// live holder took is waited for past the deadline: its result comes with
// that holder's write.
LineResult WaitForLine(PathLock& s, SharedState& shared, AppendTarget& target, const char* path,
                       int i, std::uint32_t timeoutMs, PendingLine& line) {
  LineQueue& q = *QueueOf(shared);
  Slot& slot = q.slots[i];
  std::atomic<Word>& word = shared.word;
  const bool forever = timeoutMs == kWaitForever;
  const std::int64_t begin = NowNs();
  const std::int64_t deadline =
      forever ? INT64_MAX : begin + static_cast<std::int64_t>(timeoutMs) * 1000000;
  std::int64_t spinEnd = begin + kSpinNs;
  // The holder is looked at after kFirstCheckNs, then at longer and longer
  // intervals up to kLastCheckNs, and at the deadline.
  long checkAfter = kFirstCheckNs;
  std::int64_t nextCheck = begin + checkAfter;
  bool lookedAtDeadline = false;
  std::int64_t nextLook = std::min(nextCheck, deadline);

  // Writes the group as the holder, the writer's own line among it.
  auto hold = [&](bool tookOver) {
    if (tookOver) OrphanClaimedLines(shared);
    const HolderOutcome out = WriteGroup(shared, target, path, line.stamp, nullptr, i);
    // Still orphaned: neither the file that this handle keeps nor the one
    // at the path is the line's, and nothing can tell whether it got in.
    if (Move(slot, kSlotOrphaned, kSlotSettling)) {
      slot.stampLength = 0;
      Finish(slot, kSlotSettling, LineStatus::kWriteFailed, EIO);
    }
    EndGroup(s, shared, out.wake);
  };

  for (;;) {
    State st = slot.state.load(std::memory_order_acquire);
    const std::uint32_t status = StatusOf(st);
    if (status == kSlotDone) return Collect(q, i, line);
    if (status == kSlotRefused) {
      // The holder writes another file than the one this writer wrote to
      // last, or could not write the line: the writer opens what its path
      // names and writes its line itself, in the time it has left.
      ReleaseSlot(q, i, kSlotRefused);
      return WriteAfterWait(s, target, path, TimeLeft(forever, deadline), line);
    }
    // A line waiting for a holder (handed over, or left by a dead one) takes
    // the lock when it is free.
    const bool waiting = status == kSlotReady || status == kSlotOrphaned;
    if (waiting) {
      Word w = word.load();
      if (w == kFree && word.compare_exchange_strong(w, s.identity)) {
        hold(false);
        continue;
      }
    }
    std::int64_t now = NowNs();
    if (now >= nextLook) {
      // A holder that died passes the lock to this writer, which settles
      // what the dead one left and writes what waits.
      Word w = word.load();
      if (w != kFree && HolderGone(s, w) && word.compare_exchange_strong(w, s.identity | kSleepers)) {
        hold(true);
        continue;
      }
      if (now >= nextCheck) {
        checkAfter = std::min(checkAfter * 2, kLastCheckNs);
        nextCheck = now + checkAfter;
      }
      if (now >= deadline) lookedAtDeadline = true;
      nextLook = lookedAtDeadline ? nextCheck : std::min(nextCheck, deadline);
      if (status == kSlotReady && now >= deadline) {
        // Given up: the line leaves the queue unwritten, unless a holder took
        // it just now.
        Q5_QUEUE_STEP(kWithdrawing);
        if (slot.state.compare_exchange_strong(st, Freed(st), std::memory_order_acq_rel)) {
          q.used.fetch_and(~Bit(static_cast<unsigned>(i)));
          StampLineNow(line);
          return Failed(LineStatus::kNotLocked, ETIMEDOUT);
        }
        continue;
      }
    }
    if (now < spinEnd) {
      Pause();
      continue;
    }
    if (!IsSleeping(st)) {
      const State marked = st | kSleeping;
      if (!slot.state.compare_exchange_weak(st, marked, std::memory_order_acq_rel)) continue;
      st = marked;
      // Marked first, then the word read: a lock given back meanwhile is
      // seen here, or its giver sees the mark.
      if (waiting && word.load() == kFree) continue;
    }
    const timespec until = AtNs(nextLook);
    if (osFutexWait(LowHalfOf(slot.state), Low(st), &until) == 0 || errno == EAGAIN) {
      // Woken, or the state changed: a line that waits on spins again.
      spinEnd = NowNs() + kSpinNs;
      continue;
    }
    if (errno == EINTR || errno == ETIMEDOUT) continue;
    // Cannot sleep on the slot: the line leaves the queue if nobody has
    // taken it, and otherwise the writer looks again after a pause.
    const int error = errno;
    st = slot.state.load();
    if (StatusOf(st) == kSlotReady &&
        slot.state.compare_exchange_strong(st, Freed(st), std::memory_order_acq_rel)) {
      q.used.fetch_and(~Bit(static_cast<unsigned>(i)));
      StampLineNow(line);
      return Failed(LineStatus::kNotLocked, error);
    }
    const timespec pause{0, 1000000};
    nanosleep(&pause, nullptr);
  }
}

}  // namespace

LineResult AppendUnderLock(PathLock* lock, AppendTarget& target, const char* path,
                           std::uint32_t timeoutMs, bool toFile, PendingLine& line) noexcept {
  // A line for the console alone only takes turns.
  if (!toFile) return AppendAlone(lock, target, path, timeoutMs, toFile, line);
  if (Q5_PLATFORM_FAULT(Call::kPathLockWait) || !Ready(*lock)) {
    const int error = errno;
    StampLineNow(line);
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
  const KeptFile kept = KeptFileOf(target);
  if (queue == nullptr || timeoutMs == 0 || kept.file == kNoFile || line.tailLength > kSlotTail) {
    return WriteAfterWait(s, target, path, timeoutMs, line);
  }
  State filling = 0;
  const int i = TakeSlot(s, *queue, s.identity, filling);
  if (i < 0 || !Publish(*queue, i, filling, kept, line)) {
    return WriteAfterWait(s, target, path, timeoutMs, line);
  }
  return WaitForLine(s, shared, target, path, i, timeoutMs, line);
}

#ifdef Q5UTIL_TESTING
namespace testing {
void SetGroupHook(void (*hook)(GroupMoment moment)) noexcept { tGroupHook = hook; }
void SetQueueHook(void (*hook)(QueueStep step)) noexcept { tQueueHook = hook; }
void AtQueueStep(QueueStep step) noexcept {
  if (tQueueHook != nullptr) tQueueHook(step);
}
}  // namespace testing
#endif

}  // namespace q5::platform
