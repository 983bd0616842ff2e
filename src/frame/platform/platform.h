/* SPDX-License-Identifier: MIT */
// The seam between the library and the operating system.
//
// Everything the library needs from the system goes through the functions
// below, named after what the callers need rather than after a system call.
// posix/ and win32/ implement them; nothing outside this folder includes an
// operating-system header.
//
// Conventions:
// - Every function is noexcept and reports failure through its result.
// - A failing call leaves its error number for LastError() on the calling
//   thread (errno on POSIX, GetLastError() on Windows).
// - Texts are zero-terminated 8-bit strings, passed to the system unchanged
//   unless a function says otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

#include "q5util.h"

namespace q5::platform {

// ---- Errors ----------------------------------------------------------------

// Error numbers are the system's own everywhere in this seam: errno values on
// POSIX, GetLastError() codes on Windows. The causes that callers tell apart
// are named below, each by the system's usual number for it; CauseOf() is the
// one place that maps every number of the system onto them.
#ifdef _WIN32
inline constexpr int kErrNotFound = 2;  // ERROR_FILE_NOT_FOUND
inline constexpr int kErrAccess = 5;    // ERROR_ACCESS_DENIED
inline constexpr int kErrNoMemory = 8;  // ERROR_NOT_ENOUGH_MEMORY
#else
inline constexpr int kErrNotFound = 2;   // ENOENT
inline constexpr int kErrAccess = 13;    // EACCES
inline constexpr int kErrNoMemory = 12;  // ENOMEM
#endif

enum class ErrorCause {
  kNotFound,  // the path or one of its directories does not exist
  kAccess,    // access was denied
  kOther,
};
// The cause of a system error number.
ErrorCause CauseOf(int error) noexcept;

// System error number of the calling thread's last failed call of this seam.
int LastError() noexcept;
// Sets that error number (used when a test injects a failure).
void SetLastErrorNumber(int error) noexcept;

// ---- Re-entrant in-process lock (FIFO queue) -------------------------------

// A critical section on Windows; on POSIX one word that a waiter spins on
// briefly before it sleeps on it. The holder may lock again and must unlock
// as often as it locked. Waits without time-out. Lives inside the record it
// guards: no allocation, cannot fail. Small enough to share a cache line with
// the data it guards.
class RecursiveLock {
 public:
  RecursiveLock() noexcept;
  ~RecursiveLock();
  RecursiveLock(const RecursiveLock&) = delete;
  RecursiveLock& operator=(const RecursiveLock&) = delete;

  void Lock() noexcept;
  // Takes the lock when that needs no waiting (re-entry included); false
  // when another thread holds it.
  bool TryLock() noexcept;
  void Unlock() noexcept;

 private:
#if defined(_WIN32)
  static constexpr unsigned kBytes = 40;  // a CRITICAL_SECTION
#else
  static constexpr unsigned kBytes = 16;  // word, depth, owner
#endif
  alignas(8) unsigned char storage_[kBytes];
};

// Tells the processor that the caller is spinning on a value.
inline void SpinPause() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// ---- The lock of a log path, shared by processes (log file lock) ----------

// One lock per name, shared by every handle in every process that opened the
// same name; it behaves as a semaphore of initial and maximum count 1.
// Holding is not tied to a thread or a process, but a lock whose holder has
// ended passes to its next waiter where the system can tell (POSIX: a lock
// file with a lock word, path_lock/; Windows: a named semaphore and a record
// of its holder).
struct PathLock;

// The results of a wait are those that LogLock hands to its callers.
inline constexpr uint32_t kWaitTaken = LOG_LOCK_TAKEN;
inline constexpr uint32_t kWaitTimeout = LOG_LOCK_TIMEOUT;
inline constexpr uint32_t kWaitFailed = LOG_LOCK_FAILED;
inline constexpr uint32_t kWaitForever = 0xFFFFFFFFu;

// Creates the lock, or opens it when it exists; null on failure. The
// name is any text of at most 259 characters without a backslash.
PathLock* PathLockOpen(const char* name) noexcept;
// Closes this reference; the lock goes when its last reference does,
// also when that reference belonged to a process that was killed.
void PathLockClose(PathLock* sem) noexcept;
// Waits at most timeoutMs (kWaitForever: no limit, 0: no wait). Returns
// kWaitTaken, kWaitTimeout or kWaitFailed.
uint32_t PathLockWait(PathLock* sem, uint32_t timeoutMs) noexcept;
// Raises the count by one; false (and nothing changes) when it is already 1.
bool PathLockRelease(PathLock* sem) noexcept;

// Where the last whole line that a holder of a lock appended to a file
// ended, so that the next holder can tell from the file's identity and size
// alone that the file still ends there, with a line break.
struct LineEnd {
  std::uint64_t device;
  std::uint64_t inode;
  std::int64_t size;
  std::uint32_t valid;  // 0: nothing known (none recorded, or a write did not end)
};
// The lock's record for its holder; null where the lock keeps none. Valid
// after a taken wait in the same process.
LineEnd* PathLockLineEnd(PathLock* sem) noexcept;

#ifdef Q5UTIL_TESTING
namespace testing {
// Makes the lock taken by the process of that id that started at that time
// (POSIX: clock ticks since boot, /proc/<pid>/stat; Windows: its creation
// time, a FILETIME), as if it had taken it; the lock's next waiter then
// finds that holder.
void PlantHolder(PathLock* sem, int pid, std::uint64_t start) noexcept;
#ifndef _WIN32
// The start time of a live process; false when it has none (ended).
bool ProcessStartOf(int pid, std::uint64_t& start) noexcept;
#endif
}  // namespace testing
#endif

// ---- Append-only files (log file) ------------------------------------------

using FileHandle = std::intptr_t;
inline constexpr FileHandle kNoFile = -1;

// True when a file or directory of that path exists.
bool PathExists(const char* path) noexcept;
// Creates the file empty when it is absent; an existing file is not touched.
bool CreateFileIfAbsent(const char* path) noexcept;
// The file that a log appends to. Where the system lets others open, rename
// and remove a file that is open (POSIX), a regular file stays open from one
// line to the next, and every line first checks that the path still names
// it; elsewhere the file is opened and closed for every line, exclusive for
// that time.
struct AppendTarget {
  FileHandle file = kNoFile;  // open for the line, or kept between lines
  std::uint64_t device = 0;   // identity and size of the file as last seen
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  bool regular = false;
  // POSIX: whether the process had a file size limit when last asked, and
  // when that was (CLOCK_MONOTONIC_COARSE seconds); asked again a second
  // later, so that a line does not cost a system call for it.
  bool sizeLimited = false;
  std::int64_t sizeLimitAskedAt = INT64_MIN;
};

// Makes `target.file` the file that `path` names now, opened for appending
// and created when absent, never truncated and never waited for (a named
// pipe without a reader fails at once); the kept file when the path still
// names it. False on failure (LastError() tells why), and nothing is open.
bool OpenTarget(AppendTarget& target, const char* path) noexcept;
// After a line: closes the file unless it is kept for the next one.
void EndLine(AppendTarget& target) noexcept;
// Closes the file, kept or not.
void CloseTarget(AppendTarget& target) noexcept;

enum class AppendResult { kWritten, kSeekFailed, kWriteFailed };
// Appends one line to the end of the open target, whole or not at all:
// - when the file does not end with a line break (a writer was killed inside
//   its line, or another program left a part line), "\r\n" goes first, so
//   that the line stands on its own; nothing in the file is changed;
// - on POSIX the line goes in one appending write, so that writers who do
//   not share a lock do not mix lines either;
// - when not all bytes were written, the writer takes its own bytes back: the
//   file is cut to the length it had, but only when it still ends with
//   exactly those bytes.
// `end` is the lock's record (null: none). kSeekFailed only where moving to
// the end is a step of its own (Windows). On failure LastError() tells why.
AppendResult AppendLine(AppendTarget& target, const void* line, std::size_t size,
                        LineEnd* end) noexcept;
// Writes the bytes to the process's standard output unchanged (no newline
// translation), after what the C runtime's stdout holds in its buffer. A
// standard output without a reader does not end the process.
void WriteStdout(const void* data, std::size_t size) noexcept;

// ---- Local time (log time stamps) ------------------------------------------

struct LocalTime {
  unsigned year, month, day, hour, minute, second, millisecond;
};
LocalTime Now() noexcept;

// ---- One log line through its path's lock (log file) -----------------------

// Room kept before a line for its time stamp.
inline constexpr std::size_t kStampRoom = 80;
// Writes the stamp of a time to out (at most kStampRoom characters) and
// returns its length.
using StampWriter = std::size_t (*)(const LocalTime& time, char* out);

// A finished line but for its time stamp.
struct PendingLine {
  char* tail;              // the line after its stamp, kStampRoom bytes of room before it
  std::size_t tailLength;  // "\r\n" included
  bool stamped;            // the line begins with its time stamp
  StampWriter stamp;       // how this process writes a stamp; never null
  // Set by AppendUnderLock: the whole line, stamp included, as it was
  // written, or would have been.
  const char* start;
  std::size_t length;
};

enum class LineStatus {
  kWritten,     // the line is in the file, whole (or it was not meant for one)
  kNotLocked,   // the lock did not come in time, or could not be waited for
  kOpenFailed,  // the file could not be opened
  kSeekFailed,  // moving to the end failed (Windows)
  kWriteFailed  // the line did not reach the file whole, and left nothing of it
};
struct LineResult {
  LineStatus status;
  int error;  // the system's error number, for the failures
};

// Takes the path's lock, waiting at most timeoutMs; with toFile appends the
// line to the file that `path` names (AppendLine) through `target`; gives
// the lock back. The time stamp is read with the lock held and the file
// open, so that the stamps in a file follow the order of its lines; without
// the lock the file is not touched and the line is stamped all the same.
// Where the system allows (POSIX), a writer that finds the lock taken hands
// its line to the holder, which writes every line handed to it in one
// append together with its own and tells each writer its result; the order
// of the file stays the order in which the lines reached a holder.
LineResult AppendUnderLock(PathLock* lock, AppendTarget& target, const char* path,
                           std::uint32_t timeoutMs, bool toFile, PendingLine& line) noexcept;

// ---- System event log (the logging's own failures) -------------------------

// One error event with one text under the given source name. A report that
// cannot be delivered is dropped without any other effect.
void ReportErrorEvent(const char* source, const char* text) noexcept;

// ---- Paths and directories (directory utilities) ---------------------------

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// The path functions below take both the backslash and the slash as a
// separator; on POSIX every backslash is turned into a slash before the path
// goes to the system.

// Existence test without permission test: 0, or the error number
// (CauseOf() tells what it means).
int TestPath(const char* path) noexcept;

inline constexpr uint32_t kAttrInvalid = 0xFFFFFFFFu;
inline constexpr uint32_t kAttrReadOnly = 0x01;
inline constexpr uint32_t kAttrSystem = 0x04;
inline constexpr uint32_t kAttrDirectory = 0x10;
// Attribute bits of the path, kAttrInvalid on failure.
uint32_t PathAttributes(const char* path) noexcept;

// A walk down a chain of directories, one component at a time, that can
// remove again exactly the directories that it created itself, whatever the
// path names by the time of the removal.
//
// The caller keeps the path text: zero-terminated at the end of the current
// component at each step, and the same buffer at the removal.
//
// On POSIX each step looks up one name relative to a descriptor of the
// directory reached before it (the first step takes the text up to its end
// from the current directory), so a component renamed or swapped meanwhile
// cannot redirect a later step. The removal checks that the entry is still
// the directory that was created (device and inode) and removes it relative
// to the descriptor that it was created in.
// On Windows each step goes by the whole text up to its end; the removal
// opens the directory, checks its file identity (volume serial number and
// file index) against the one read when it was created, and deletes it
// through the handle that it checked.
class DirChain {
 public:
  // Components that a path of 260 characters can hold, with room to spare.
  static constexpr unsigned kMaxDepth = 132;

  enum class Found {
    kDirectory,     // a directory (following links): the walk is now inside it
    kMissing,       // nothing of that name
    kNotDirectory,  // something other than a directory
    kDenied,        // the lookup was denied access
    kUnreadable,    // it exists, but what it is cannot be read
    kOther,         // the lookup failed for another reason
  };

  DirChain() noexcept;
  // Releases what the walk holds; removes nothing.
  ~DirChain();
  DirChain(const DirChain&) = delete;
  DirChain& operator=(const DirChain&) = delete;

  // Looks up the component path[name..], the text before it being the part
  // walked so far (name 0: the first step). In a directory that this walk
  // has just created, nothing but "." and ".." can be there yet, so nothing
  // is asked of the system.
  Found Lookup(char* path, std::size_t name) noexcept;
  // Creates the component path[name..] and, unless it is the last one, steps
  // into it: 0, or the error number.
  int Create(char* path, std::size_t name, bool last) noexcept;
  // True when Create succeeded at least once.
  bool CreatedAny() const noexcept { return createdCount_ != 0; }
  // Removes, deepest first, every directory that Create made and that is
  // still the one it made; cuts path at the end of each name on the way.
  void RemoveCreated(char* path) noexcept;

 private:
  struct Created {
    std::intptr_t parent;     // POSIX: descriptor of the directory it was created in
    std::intptr_t self;       // POSIX: descriptor of the directory itself, or -1
    std::uint64_t id[2];      // its identity, when it was read at creation
    bool known;               // whether id holds it
    std::uint16_t name, end;  // where its name lies in the path text
  };
  Created created_[kMaxDepth];
  std::intptr_t held_[2 * kMaxDepth];  // POSIX: descriptors to close at the end
  unsigned createdCount_ = 0, recorded_ = 0, heldCount_ = 0;
  std::intptr_t current_;      // POSIX: the directory reached so far
  bool currentFresh_ = false;  // created by this walk
};

// ---- Assertion report -------------------------------------------------------

enum class Answer { kYes, kNo, kNotAsked };

// The error beep.
void ErrorBeep() noexcept;
// Asks the user a yes/no question, modally, and waits for the answer.
Answer AskYesNo(const char* caption, const char* text) noexcept;
// Ends the process abnormally, through the standard abort routine.
[[noreturn]] void AbortProcess() noexcept;

#if defined(Q5UTIL_TESTING) && !defined(_WIN32)
namespace testing {
// Calls `hook` (null: none) on this thread after an append wrote part of its
// line and before it takes its bytes back: the moment at which another
// program may append to the file.
void SetBeforeTakeBack(void (*hook)()) noexcept;
// The moments of a lock holder's write of a group of lines.
enum class GroupMoment { kTaken, kBeforeWrite, kAfterWrite };
// Calls `hook` (null: none) on this thread at the moments of its writes as
// the lock's holder: with the lock taken and the file open, before it takes
// the lines handed over (kTaken); with them taken and placed, about to write
// (kBeforeWrite); after the write, before it tells their writers
// (kAfterWrite).
void SetGroupHook(void (*hook)(GroupMoment moment)) noexcept;
// Every step of every party of the queue of lines handed to a lock holder,
// in the order in which each party takes them.
enum class QueueStep {
  // A writer that hands its line over.
  kSlotTaken,      // the slot is the writer's, its owner not yet recorded
  kSlotConfirmed,  // the owner recorded and confirmed
  kHandedOver,     // the line is in the queue
  kWithdrawing,    // its deadline passed: about to take the line back
  kCollected,      // the holder's result read, the slot not yet free
  kSlotFreed,      // the slot free, its hint not yet cleared
  // The holder of the lock.
  kGroupOpen,     // the lock taken, the file open
  kLineClaimed,   // one handed line claimed, its file not yet compared
  kPlanned,       // the group claimed, stamped and placed; about to write
  kWritten,       // the group written; its writers not yet told
  kFinished,      // its writers told; the lock not yet given back
  kReleased,      // the lock word free; no sleeper nudged yet
  // A waiter that takes the lock of a holder that died.
  kTookOver,      // the lock taken over; the dead holder's lines not yet orphaned
  kOrphaned,      // the dead holder's lines orphaned
  // A holder that settles orphaned lines.
  kSettleClaimed,  // the orphaned lines of its file claimed
  kSettleDecided,  // each found written, cut or not reached, nothing changed yet
  kCompleted,      // a cut line completed in the file, its writer not yet told
  // A writer that finds every slot taken and frees those of dead writers.
  kFreerJudged,  // a slot's writer found dead, the slot not yet freed
};
// Calls `hook` (null: none) on this thread at each step that it takes.
void SetQueueHook(void (*hook)(QueueStep step)) noexcept;
void AtQueueStep(QueueStep step) noexcept;
// The question on a terminal already open as fd, as AskYesNo asks it on the
// controlling terminal: the prompt is written to fd and one line read back.
Answer AskOnTerminal(int fd, const char* caption, const char* text) noexcept;
}  // namespace testing
#endif

// ---- Fault injection (test builds only) -------------------------------------

#ifdef Q5UTIL_TESTING
// Every seam call that can fail, for tests that make one fail on demand.
enum class Call {
  kPathLockOpen,
  kPathLockWait,
  kPathLockRelease,
  kCreateFile,
  kOpenForAppend,
  kSeekToEnd,  // Windows only
  kWriteAll,   // the append fails before writing
  kWritePart,  // the append writes half of its bytes, then fails
  kReportErrorEvent,
  kTestPath,
  kPathAttributes,
  kMakeDir,
  kDirIdentity,  // a directory about to be removed again reads as another one
  kAskYesNo,
  kCount
};

namespace testing {
// Makes the nth call (1-based, counted from now) of `call` on this thread
// fail with `error`; n = 0 disarms it.
void FailCall(Call call, unsigned n, int error) noexcept;
// Disarms every injected failure of this thread.
void ResetFaults() noexcept;
#ifdef _WIN32
// Hands every report that reached the event log also to `observer` (null:
// none), since the system's event log cannot be read back under test.
void SetEventObserver(void (*observer)(const char* source, const char* text)) noexcept;
#else
// Sends the event-log reports to these datagram sockets in place of the
// system's: the journal's native protocol to `journal`, the syslog protocol
// to `syslog` when the journal cannot be reached. Null restores the system's.
void SetEventSockets(const char* journal, const char* syslog) noexcept;
#endif
// Used by the implementations: true when this call is to fail; the injected
// error number is then set for LastError().
bool ShouldFail(Call call) noexcept;
}  // namespace testing

#define Q5_PLATFORM_FAULT(call) ::q5::platform::testing::ShouldFail(call)
#else
#define Q5_PLATFORM_FAULT(call) false
#endif

}  // namespace q5::platform
