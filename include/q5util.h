/* SPDX-License-Identifier: MIT */
/**
 * @file q5util.h
 * @brief q5util: small shared services for a family of programs.
 *
 * One flat C interface (C99 and C++): containers of byte blocks, shared log
 * files, channel coding, command-line and directory helpers, and an assertion
 * report. Every stateful facility is made by a ...Create call, used through
 * its opaque handle and released by the matching ...Destroy call. The library
 * never returns memory that the caller must free.
 *
 * This header is the library's manual: each declaration says what the call
 * does, what each result means, which arguments may be null and what goes
 * into caller buffers. See @ref conventions first.
 */
#ifndef Q5UTIL_H
#define Q5UTIL_H

#include <stdint.h>

/* The version of this header and its library: Q5UTIL_VERSION_MAJOR, _MINOR,
 * _PATCH (numbers) and Q5UTIL_VERSION_STRING ("1.0.0"). */
#include "q5util_version.h"

/**
 * @def Q5UTIL_API
 * Marks every export. Clients of the Windows DLL import through it (required
 * for the two data tables); the library itself defines Q5UTIL_BUILDING, and
 * Q5UTIL_STATIC selects a static link. It adds no calling convention.
 */
#if defined(_WIN32)
#  if defined(Q5UTIL_BUILDING) || defined(Q5UTIL_STATIC)
#    define Q5UTIL_API
#  else
#    define Q5UTIL_API __declspec(dllimport)
#  endif
#elif defined(__GNUC__)
#  define Q5UTIL_API __attribute__((visibility("default")))
#else
#  define Q5UTIL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/**
 * @defgroup conventions Conventions shared by every export
 *
 * - Calling convention: every export is a plain C function (or, for the two
 *   Hamming tables, a C array) under its bare, undecorated name, with the C
 *   calling convention of the platform: cdecl on 32-bit Windows as well.
 *   This header declares no other convention and none is ever applied.
 * - Handles: ChnList, ChnListNode, Fifo and LogFile are opaque; DbgLog is the
 *   one record whose fields callers see. A handle is valid from its
 *   ...Create (or insertion, for a node) to its ...Destroy (or deletion);
 *   using it afterwards is undefined and cannot be detected.
 * - Memory: the library never returns memory that the caller must free and
 *   never frees memory that the caller allocated. Blocks stored with size 0
 *   remain the caller's pointers.
 * - Texts are zero-terminated 8-bit strings. A text copied into a caller's
 *   buffer of length n (n > 0) takes at most n - 1 characters; every byte
 *   after them up to the end of the buffer is set to zero, so all n bytes are
 *   written and the buffer always ends terminated. A null buffer or a length
 *   of 0 is never written. This is "the caller-buffer rule" below.
 * - Results differ by family; there is no library-wide error value. Each
 *   function says what its result means and which arguments may be null.
 *   An argument not said to accept null must not be null.
 * - Threads: every function may be called from any thread. A ChnList is used
 *   by one thread at a time; a Fifo and a LogFile may be shared.
 * - Frozen for callers: the export names and their ordinals (1 to 52, in
 *   the byte order of the names), the code values, the container codes'
 *   texts, the log line format, the CRC-16 values (deviating table entry
 *   included), the Hamming tables and the pseudo-random sequence bytes.
 *   Programs bind to, exchange and compare these, so they never change
 *   between versions.
 */

/* ---- Handles ----------------------------------------------------------- */

/**
 * @defgroup handles Handles
 * @{
 */

/** A doubly linked list of byte blocks; made by ChnListCreate. */
typedef struct ChnListRecord* ChnList;
/** One node of a ChnList; made by ChnListAddAfter or ChnListAddBefore. */
typedef struct ChnListNodeRecord* ChnListNode;
/** A FIFO queue of byte blocks with a byte budget; made by FifoCreate. */
typedef struct FifoRecord* Fifo;
/** A log file shared by threads and processes; made by LogCreate. */
typedef struct LogFileRecord* LogFile;

/**
 * The debug log's record, whose layout belongs to the interface. Write a line
 * with Log(hDbgLog->pLog, label, text); Log accepts the null pLog of a debug
 * log created switched off.
 */
typedef struct DbgLogRecord {
    LogFile pLog;          /**< The owned log file; null when switched off. */
    int32_t bEnabled;      /**< The switch as given to DbgLogCreate (non-zero: on). */
    char    chBuffer[1024]; /**< Caller's scratch area; the library never touches it. */
} *DbgLog;

/** @} */

/* ---- Status codes and their texts ------------------------------------- */

/**
 * @defgroup codes Status codes and texts
 *
 * Every code of the library with its text, in one table per family. Each
 * table is an X-macro: Q5UTIL_..._MAP(XX) expands XX(constant, name, text)
 * once per code in ascending order of value, where `constant` is the macro
 * of this header, `name` a short lower-case name and `text` the code's text.
 * The container texts (CHNLIST_..., FIFO_...) are what ChnListGetLastError
 * and FifoGetLastError copy and are frozen; the other families' texts only
 * describe their codes (no C call returns them).
 *
 * The container codes are laid out like Windows status codes: severity 01
 * (informational), customer flag set, facility 0, so every one reads
 * 0x6000 followed by its four-digit code number.
 * @{
 */

/** Chained list: nothing has failed yet. Text: "No error". */
#define CHNLIST_NO_ERROR          0x600023A0u
/** Chained list: a node could not be allocated. Text: "Memory allocation error". */
#define CHNLIST_MEMORY_ERROR      0x600023A1u
/** Chained list: a null node, or a null block with a size above 0. Text: "Invalid parameter". */
#define CHNLIST_INVALID_PARAMETER 0x600023A2u

/** The chained-list codes and texts: XX(constant, name, text). */
#define Q5UTIL_CHNLIST_STATUS_MAP(XX)                                  \
    XX(CHNLIST_NO_ERROR, no_error, "No error")                         \
    XX(CHNLIST_MEMORY_ERROR, memory_error, "Memory allocation error")  \
    XX(CHNLIST_INVALID_PARAMETER, invalid_parameter, "Invalid parameter")

/** FIFO: nothing has failed yet. Text: "No error registered". */
#define FIFO_NO_ERROR          0x60002472u
/** FIFO: a null block with a size above 0, or a caller's buffer too small. Text: "Invalid parameter". */
#define FIFO_INVALID_PARAMETER 0x60002473u
/** FIFO: the block does not fit the byte budget. Text: "Fifo is full. Can not add new item." */
#define FIFO_FULL              0x60002474u
/** FIFO: a block could not be allocated, or the queue has no list. Text: "Not enough memory". */
#define FIFO_NOT_ENOUGH_MEMORY 0x60002475u
/** FIFO: no block to take. Text: "Fifo is empty. Can not get new item." */
#define FIFO_EMPTY             0x60002476u
/**
 * FIFO: an invalid block at the out end. This library never stores one (a
 * block is allocated with its node, and a null block of size 0 is a valid
 * empty block), so the code is never recorded; it keeps its value and text.
 * Text: "The data is invalid in the fifo."
 */
#define FIFO_INVALID_DATA      0x60002477u

/** The FIFO codes and texts: XX(constant, name, text). */
#define Q5UTIL_FIFO_STATUS_MAP(XX)                                          \
    XX(FIFO_NO_ERROR, no_error, "No error registered")                      \
    XX(FIFO_INVALID_PARAMETER, invalid_parameter, "Invalid parameter")      \
    XX(FIFO_FULL, full, "Fifo is full. Can not add new item.")              \
    XX(FIFO_NOT_ENOUGH_MEMORY, not_enough_memory, "Not enough memory")      \
    XX(FIFO_EMPTY, empty, "Fifo is empty. Can not get new item.")           \
    XX(FIFO_INVALID_DATA, invalid_data, "The data is invalid in the fifo.")

/** LogLock: the caller now holds the lock. Text: "lock taken". */
#define LOG_LOCK_TAKEN   0u
/** LogLock: the time-out passed without the lock. Text: "time-out". */
#define LOG_LOCK_TIMEOUT 258u
/** LogLock: the wait failed. Text: "wait failed". */
#define LOG_LOCK_FAILED  0xFFFFFFFFu

/** The results of LogLock: XX(constant, name, text). */
#define Q5UTIL_LOG_LOCK_MAP(XX)              \
    XX(LOG_LOCK_TAKEN, taken, "lock taken")  \
    XX(LOG_LOCK_TIMEOUT, timeout, "time-out") \
    XX(LOG_LOCK_FAILED, failed, "wait failed")

/** HammingDecoder: two or more bits in error; rejected. Text: "uncorrectable code byte". */
#define HAMMING_UNCORRECTABLE 0
/** HammingDecoder: a valid code byte. Text: "no error". */
#define HAMMING_NO_ERROR      1
/** HammingDecoder: one bit in error, corrected. Text: "one bit corrected". */
#define HAMMING_CORRECTED     2

/** The results of HammingDecoder: XX(constant, name, text). */
#define Q5UTIL_HAMMING_RESULT_MAP(XX)                                \
    XX(HAMMING_UNCORRECTABLE, uncorrectable, "uncorrectable code byte") \
    XX(HAMMING_NO_ERROR, no_error, "no error")                       \
    XX(HAMMING_CORRECTED, corrected, "one bit corrected")

/** Pseudo-random family: success. Text: "no error". */
#define PSEUDORANDOM_NO_ERROR           0
/** Pseudo-random family: a null pointer, a register length outside 5 to 20, or an empty block. Text: "invalid parameter". */
#define PSEUDORANDOM_INVALID_PARAMETER  1
/** PseudoRandomGenSequence: the buffer is shorter than the sequence. Text: "buffer too small for the sequence". */
#define PSEUDORANDOM_BUFFER_TOO_SMALL   2
/** PseudoRandomRandomize: the sequence is shorter than the data. Text: "sequence shorter than the data". */
#define PSEUDORANDOM_SEQUENCE_TOO_SHORT 3
/** PseudoRandomLogSequence: the work buffer could not be allocated. Text: "not enough memory". */
#define PSEUDORANDOM_NOT_ENOUGH_MEMORY  4

/** The pseudo-random family's result codes: XX(constant, name, text). */
#define Q5UTIL_PSEUDORANDOM_STATUS_MAP(XX)                                               \
    XX(PSEUDORANDOM_NO_ERROR, no_error, "no error")                                      \
    XX(PSEUDORANDOM_INVALID_PARAMETER, invalid_parameter, "invalid parameter")           \
    XX(PSEUDORANDOM_BUFFER_TOO_SMALL, buffer_too_small, "buffer too small for the sequence") \
    XX(PSEUDORANDOM_SEQUENCE_TOO_SHORT, sequence_too_short, "sequence shorter than the data") \
    XX(PSEUDORANDOM_NOT_ENOUGH_MEMORY, not_enough_memory, "not enough memory")

/** CreateDir: success, and this call created at least one directory. Text: "created". */
#define DIR_CREATED           0
/** CreateDir: the working copy of the path could not be allocated. Text: "not enough memory". */
#define DIR_NOT_ENOUGH_MEMORY 2
/** GetDirAttributes: nothing of that name (or the existence test failed otherwise). Text: "not found". */
#define DIR_NOT_FOUND         13
/** The path could not be examined, or creating a directory was denied. Text: "access denied". */
#define DIR_ACCESS_DENIED     14
/** GetDirAttributes: a directory with the read-only or system attribute. Text: "read-only directory". */
#define DIR_READ_ONLY         15
/** An existing directory; from CreateDir, success with nothing created. Text: "directory exists". */
#define DIR_EXISTS            16
/** The path, or a prefix of it, exists and is not a directory. Text: "not a directory". */
#define DIR_NOT_A_DIRECTORY   17
/** A null, empty or blank path, an empty component, or a creation that failed otherwise. Text: "invalid path". */
#define DIR_INVALID_PATH      18
/** The path, or a prefix of it, is longer than 260 characters. Text: "path too long". */
#define DIR_PATH_TOO_LONG     19

/** The directory status codes: XX(constant, name, text). */
#define Q5UTIL_DIR_STATUS_MAP(XX)                                   \
    XX(DIR_CREATED, created, "created")                             \
    XX(DIR_NOT_ENOUGH_MEMORY, not_enough_memory, "not enough memory") \
    XX(DIR_NOT_FOUND, not_found, "not found")                       \
    XX(DIR_ACCESS_DENIED, access_denied, "access denied")           \
    XX(DIR_READ_ONLY, read_only, "read-only directory")             \
    XX(DIR_EXISTS, exists, "directory exists")                      \
    XX(DIR_NOT_A_DIRECTORY, not_a_directory, "not a directory")     \
    XX(DIR_INVALID_PATH, invalid_path, "invalid path")              \
    XX(DIR_PATH_TOO_LONG, path_too_long, "path too long")

/** @} */

/* ---- Chained list ------------------------------------------------------ */

/**
 * @defgroup chnlist Chained list
 *
 * A doubly linked list of byte blocks. A block stored with a size above 0 is
 * copied into the list, in one allocation with its node, so an insertion
 * either stores the whole copy or fails (the classic list could insert a
 * node without its copy); with size 0 the caller's pointer itself is kept
 * (null allowed) and never read, written or freed. Not locked: one thread at a time per list. A failure records its
 * CHNLIST_... code in the list (read with ChnListGetLastError); successful
 * calls leave the code alone. Node handles passed in must belong to the list
 * passed with them; this is not checked.
 * @{
 */

/**
 * Creates an empty list.
 * @return The new list; null when its record cannot be allocated.
 */
Q5UTIL_API ChnList ChnListCreate(void);

/**
 * Deletes every node, first to last, with the copies it owns, and releases
 * the list.
 * @param hList The list; null is ignored.
 */
Q5UTIL_API void ChnListDestroy(ChnList hList);

/**
 * The first node.
 * @param hList The list; may be null.
 * @return The first node; null for an empty list or a null list.
 */
Q5UTIL_API ChnListNode ChnListFirst(ChnList hList);

/**
 * The last node.
 * @param hList The list; may be null.
 * @return The last node; null for an empty list or a null list.
 */
Q5UTIL_API ChnListNode ChnListLast(ChnList hList);

/**
 * The node after a node.
 * @param hList Not used; may be null.
 * @param hNode The node; may be null.
 * @return The following node; null at the last node or for a null node.
 */
Q5UTIL_API ChnListNode ChnListNext(ChnList hList, ChnListNode hNode);

/**
 * The node before a node.
 * @param hList Not used; may be null.
 * @param hNode The node; may be null.
 * @return The preceding node; null at the first node or for a null node.
 */
Q5UTIL_API ChnListNode ChnListPrevious(ChnList hList, ChnListNode hNode);

/**
 * A node's block: the node's own copy, which the caller may read and write
 * within ChnListGetSize bytes until the node is deleted, or the caller's
 * pointer stored with size 0.
 * @param hList The list, used only to record a failure; may be null.
 * @param hNode The node; null records CHNLIST_INVALID_PARAMETER in a non-null hList.
 * @return The block pointer; null for a null node.
 */
Q5UTIL_API void* ChnListGetPtr(ChnList hList, ChnListNode hNode);

/**
 * The size of a node's own copy.
 * @param hList The list, used only to record a failure; may be null.
 * @param hNode The node; null records CHNLIST_INVALID_PARAMETER in a non-null hList.
 * @return The size in bytes; 0 for a node that keeps the caller's pointer and for a null node.
 */
Q5UTIL_API uint32_t ChnListGetSize(ChnList hList, ChnListNode hNode);

/**
 * The number of nodes, held in the list (no walk).
 * @param hList The list; may be null.
 * @return The node count; 0 for a null list.
 */
Q5UTIL_API uint32_t ChnListGetCount(ChnList hList);

/**
 * Overwrites a node's bytes in place: exactly ChnListGetSize bytes are copied
 * from pData. A node's size never changes. For a node that keeps the caller's
 * pointer nothing is copied and the result is 1.
 * @param hList The list; null returns 0 and copies nothing.
 * @param hNode The node; null records CHNLIST_INVALID_PARAMETER and returns 0.
 * @param pData At least the node's size of readable bytes; null for a node of
 *        size above 0 records CHNLIST_INVALID_PARAMETER and returns 0.
 * @return 1 after the bytes were overwritten (or nothing was to be copied); 0 on failure.
 */
Q5UTIL_API int ChnListChangeData(ChnList hList, ChnListNode hNode, const void* pData);

/**
 * Deletes one node and the copy it owns; the node handle is invalid afterwards.
 * A caller's pointer stored with size 0 is left alone.
 * @param hList The list; null returns 0 and records nothing.
 * @param hNode The node; null records CHNLIST_INVALID_PARAMETER and returns 0.
 * @return 1 after the node was deleted; 0 on failure.
 */
Q5UTIL_API int ChnListDel(ChnList hList, ChnListNode hNode);

/**
 * Inserts a block directly after a node, or at the end.
 * @param hList The list; null returns null and records nothing.
 * @param hNode The node to insert after; null means after the last node.
 * @param pData With dwSize above 0, at least dwSize readable bytes, copied
 *        (null records CHNLIST_INVALID_PARAMETER); with dwSize 0, any pointer,
 *        null included, stored as it is.
 * @param dwSize Bytes to copy; 0 stores pData itself.
 * @return The new node; null on failure, with CHNLIST_MEMORY_ERROR recorded
 *         when the node could not be allocated. A failed insertion leaves the
 *         list unchanged.
 */
Q5UTIL_API ChnListNode ChnListAddAfter(ChnList hList, ChnListNode hNode, const void* pData, uint32_t dwSize);

/**
 * Inserts a block directly before a node, or at the start.
 * @param hList The list; null returns null and records nothing.
 * @param hNode The node to insert before; null means before the first node.
 * @param pData As for ChnListAddAfter.
 * @param dwSize As for ChnListAddAfter.
 * @return The new node; null on failure, as for ChnListAddAfter.
 */
Q5UTIL_API ChnListNode ChnListAddBefore(ChnList hList, ChnListNode hNode, const void* pData, uint32_t dwSize);

/**
 * The code of the list's most recent failure (CHNLIST_NO_ERROR when none has
 * failed yet) and its text. Reading changes nothing; no call resets the code.
 * @param hList The list; for null the code and text are those of CHNLIST_INVALID_PARAMETER.
 * @param szBuffer Receives the code's text by the caller-buffer rule; 24
 *        bytes hold every text of the family; may be null.
 * @param dwBufferLen Size of szBuffer in bytes; 0 writes nothing.
 * @return The status code.
 */
Q5UTIL_API uint32_t ChnListGetLastError(ChnList hList, char* szBuffer, uint32_t dwBufferLen);

/** @} */

/* ---- FIFO queue -------------------------------------------------------- */

/**
 * @defgroup fifo FIFO queue
 *
 * A first-in, first-out queue of byte blocks with a budget in bytes, shared
 * by the threads of one process. A block of size above 0 is copied in; a
 * block of size 0 is the caller's pointer itself (null included), counts 0
 * bytes and comes out as an empty block. A block is accepted only while the
 * bytes queued plus its size stay below the capacity. The queue never waits
 * for data or room: a call on an empty or full queue fails at once.
 *
 * One re-entrant lock per queue: FifoAddItem, FifoGetItem, FifoGetData and
 * FifoFlush hold it for their work, and while a thread holds it through
 * FifoLock the other threads' calls of these four wait for its FifoUnlock
 * (except a FifoGetData refused for its buffer length, which reads nothing
 * of the queue and fails at once).
 * FifoGetCount, FifoGetBufferSize and FifoGetLastError never wait.
 * A failure records its FIFO_... code in the queue; successful calls leave
 * it alone.
 * @{
 */

/**
 * Creates an empty queue.
 * @param dwMaxBufferSize Capacity in bytes: at most dwMaxBufferSize - 1 bytes
 *        are ever queued; a capacity of 0 refuses every block.
 * @return The new queue; null when its record cannot be allocated.
 */
Q5UTIL_API Fifo FifoCreate(uint32_t dwMaxBufferSize);

/**
 * Releases a queue and the copies it holds. Takes no lock: no other thread
 * may use the queue or hold its lock.
 * @param hFifo The queue; null is ignored.
 */
Q5UTIL_API void FifoDestroy(Fifo hFifo);

/**
 * Queues one block as the newest.
 * @param hFifo The queue; null returns 0 and records nothing.
 * @param pData With dwSize above 0, at least dwSize readable bytes, copied
 *        (null records FIFO_INVALID_PARAMETER); with dwSize 0, any pointer,
 *        null included, queued as it is.
 * @param dwSize Bytes to copy; 0 queues pData itself.
 * @return 1 when the block was queued; 0 with FIFO_FULL when it does not fit
 *         the budget (a sum beyond 32 bits counts as full), or with
 *         FIFO_NOT_ENOUGH_MEMORY when it could not be allocated.
 */
Q5UTIL_API int FifoAddItem(Fifo hFifo, const void* pData, uint32_t dwSize);

/**
 * Takes the oldest block whole.
 * @param hFifo The queue; null returns 0 and records nothing.
 * @param pBuffer Receives the block's bytes at its start; room for dwBufferLen bytes.
 * @param dwBufferLen Room in pBuffer; a smaller value than the oldest block's
 *        size records FIFO_INVALID_PARAMETER and leaves the block queued.
 * @param pdwSize Receives the block's size, 0 on failure; must not be null.
 * @return 1 when the oldest block was taken; 0 with FIFO_EMPTY or FIFO_INVALID_PARAMETER.
 */
Q5UTIL_API int FifoGetItem(Fifo hFifo, void* pBuffer, uint32_t dwBufferLen, uint32_t* pdwSize);

/**
 * Gathers dwWanted bytes, or all that are queued when fewer, from the oldest
 * block on. A block that holds more than is still wanted is split: its front
 * is taken and its rest stays queued as the oldest block, in place, so no
 * allocation is needed and no byte is ever lost (the classic queue could lose
 * the rest when re-queuing it failed).
 * @param hFifo The queue; null returns 0 and records nothing.
 * @param dwWanted Number of bytes wanted; 0 takes nothing but an empty oldest block.
 * @param pBuffer Receives the bytes at its start; room for dwBufferLen bytes.
 * @param dwBufferLen Room in pBuffer; below dwWanted records
 *        FIFO_INVALID_PARAMETER and takes nothing, at once, without the
 *        lock (also while another thread holds the queue).
 * @param pdwSize Receives the number of bytes gathered, 0 on failure; must not be null.
 * @return 1 when at least one block was consumed in whole or in part, even
 *         when fewer than dwWanted bytes arrived; 0 with FIFO_EMPTY for an
 *         empty queue or FIFO_INVALID_PARAMETER.
 */
Q5UTIL_API int FifoGetData(Fifo hFifo, uint32_t dwWanted, void* pBuffer, uint32_t dwBufferLen, uint32_t* pdwSize);

/**
 * Discards every queued block and its copy. The status stays as it was.
 * @param hFifo The queue; null returns 0.
 * @return 1 when the queue was emptied; 0 for a null queue or a queue whose
 *         list could not be created.
 */
Q5UTIL_API int FifoFlush(Fifo hFifo);

/**
 * The number of bytes queued. Never waits: a value the queue held at some
 * moment during the call.
 * @param hFifo The queue; may be null.
 * @return The bytes queued; 0 for a null queue.
 */
Q5UTIL_API uint32_t FifoGetBufferSize(Fifo hFifo);

/**
 * The number of blocks queued. Never waits, like FifoGetBufferSize.
 * @param hFifo The queue; may be null.
 * @return The blocks queued; 0 for a null queue.
 */
Q5UTIL_API uint32_t FifoGetCount(Fifo hFifo);

/**
 * Takes the queue's re-entrant lock, waiting without time-out, so that a
 * series of calls sees no other thread's change. The holder may take it
 * again and gives it back as often as it took it, on the same thread.
 * @param hFifo The queue; null takes nothing.
 * @return Always 1.
 */
Q5UTIL_API int FifoLock(Fifo hFifo);

/**
 * Gives the queue's lock back once; only the holder may call it.
 * @param hFifo The queue; null gives nothing back.
 * @return Always 1.
 */
Q5UTIL_API int FifoUnlock(Fifo hFifo);

/**
 * The code of the queue's most recent failure (FIFO_NO_ERROR when none has
 * failed yet) and its text. Never waits; no call resets the code.
 * @param hFifo The queue; for null the result is FIFO_INVALID_PARAMETER and
 *        the buffer is left untouched.
 * @param szBuffer Receives the code's text by the caller-buffer rule; 37 bytes
 *        hold every text of the family; may be null.
 * @param dwBufferLen Size of szBuffer in bytes; 0 writes nothing.
 * @return The status code.
 */
Q5UTIL_API uint32_t FifoGetLastError(Fifo hFifo, char* szBuffer, uint32_t dwBufferLen);

/** @} */

/* ---- Log file and debug log -------------------------------------------- */

/**
 * @defgroup log Log file and debug log
 *
 * A LogFile appends one line per Log call to a text file that threads and
 * processes share. All writers of one path take turns through one lock
 * shared across processes, named after the path text as spelled (so only
 * identical spellings share it); the file is opened, appended to and closed
 * for every line, never truncated. On POSIX the lock object is private to
 * the user (processes of different users writing one file do not share its
 * lock; each line still reaches the file in one append), and a backslash in
 * a path is a separator like the slash. On POSIX a holder that dies without
 * giving the lock back (killed inside Log, or between LogLock and LogUnlock)
 * loses it: a waiter that has waited about 10 ms looks whether the process
 * that took it still lives (by its id and start time, so a reused process
 * id is told apart), again at growing intervals and at its deadline, and
 * takes the lock over; a time-out of 0 does not look. This holds across
 * process-id namespaces too (containers of one user that share /dev/shm):
 * a holder that the waiter cannot see in /proc keeps the lock while it
 * lives and loses it once it has died, so two never hold it at once; a
 * holder whose life cannot be judged counts as alive. A handle destroyed
 * while its process holds the lock leaves the lock taken while that
 * process lives, as seen from its own namespace; from another namespace
 * the lock passes on once the process has no handle of the path left. On
 * Windows the lock is the system's named semaphore with a record of its
 * holder (process id and creation time) in a named shared section beside
 * it: a waiter looks at the same moments and takes over the lock of a
 * holder that has ended.
 * A death in the moment between a taken wait and the record being written,
 * or between the record being cleared and the semaphore given back, still
 * leaves the lock taken until every handle of the path is closed.
 *
 * On POSIX, under contention, lines are written in groups: a writer that
 * finds the lock taken, for a file it has written to before through its
 * handle and a line of at most 856 bytes after its time stamp ("\r\n"
 * included), hands the finished line to the holder through the lock's
 * shared memory and waits.
 * The holder writes its own line and every line handed over for the same
 * file in one append, in the order in which they were handed over, reads
 * the time once for the whole group (each stamp in its writer's local time
 * at that moment, summer time included) and tells each writer its result;
 * Log returns only then. So the order of the lines in the file is the order
 * in which they reached a holder, and the stamps follow that order as the
 * clock does. A line handed over and not taken by the writer's deadline is
 * withdrawn and never written. A line for another file than the holder's
 * (a renamed log, one relative name in two directories), or one that the
 * holder's write did not get in (the holder's own file size limit, say),
 * goes back to its writer, which writes it itself.
 * A holder that dies inside its write is settled by the next holder that
 * has the file open, from the file's content where the dead holder's lines
 * lie (another program's appends meanwhile included): lines that are there
 * whole count as written; a line cut at the file's end is completed; lines
 * it did not reach are written again. Nothing another program wrote is
 * removed or changed, and only the dead holder's own line may stay as a
 * piece. A file that the settling process cannot read is judged by its
 * size alone, and a line cut in it fails with its piece left.
 *
 * Line format (frozen), fields present only under their condition:
 * 1. time stamp when bTimeStamp is 1: "YYYY/MM/DD hh:mm:ss.fff" in local
 *    time and two spaces (25 characters). On POSIX the zone is the one TZ
 *    names at the call: a change of TZ shows from the next line on, whether
 *    or not the program called tzset(), and a change of the zone's offset
 *    (summer time) from its first second;
 * 2. the application name when not empty, left-aligned in 12 characters and
 *    one space (a longer name in full, then one space);
 * 3. the label when not null or empty, the same way;
 * 4. the text when not null or empty, byte for byte;
 * 5. "\r\n".
 *
 * Failures of the logging itself go to the system event log (source
 * "Log File"; on POSIX the journal or syslog), never to the caller's console.
 * @{
 */

/** Flag of LogCreate: append every line to the file. */
#define LOG_TO_FILE    1u
/** Flag of LogCreate: copy every line, "\r\n" included, to standard output. */
#define LOG_TO_CONSOLE 4u

/**
 * Creates a log file handle. With LOG_TO_FILE and no file of that path, the
 * file is created empty; an existing file is left as it is.
 * @param szFileName Path of the log file; null or empty means "debug.log" in
 *        the current directory of each Log call; at most 259 characters are kept.
 * @param szAppName Application column; null or empty leaves it out; at most
 *        259 characters are kept.
 * @param dwTimeOut Milliseconds Log and LogLock wait for the lock; 0 does not
 *        wait, 0xFFFFFFFF waits without limit. A lock that is free or held by
 *        a process that has ended is taken by the deadline at the latest. On
 *        POSIX a line that a live holder has already taken for its group
 *        (see above) is waited for until that holder's write, past the
 *        deadline if need be (the holder may be stopped, SIGSTOP), since only
 *        the write tells whether the line is in the file; a line that a
 *        holder took and then died with is settled under the lock the same
 *        way.
 * @param dwFlags Any combination of LOG_TO_FILE and LOG_TO_CONSOLE; other bits have no effect.
 * @param bTimeStamp 1 starts every line with a time stamp; any other value does not.
 * @return The new handle; null when the record cannot be allocated, or (reported
 *         to the event log) when the lock cannot be made or the file cannot be created.
 */
Q5UTIL_API LogFile LogCreate(const char* szFileName, const char* szAppName, uint32_t dwTimeOut, uint32_t dwFlags, int32_t bTimeStamp);

/**
 * Releases a handle. It neither waits for nor gives back the lock: a lock
 * held through this handle stays taken. No other call on the handle may run.
 * @param hLog The handle; null is ignored.
 */
Q5UTIL_API void LogDestroy(LogFile hLog);

/**
 * Takes the lock shared by every writer of the path, waiting at most the
 * handle's time-out, and holds it across calls until LogUnlock, from any
 * thread (a thread that ends leaves it taken) until the process ends. The
 * lock is not re-entrant: Log on any handle of the same path then waits its
 * full time-out and does not write to the file.
 * @param hLog A handle from LogCreate; must not be null.
 * @return LOG_LOCK_TAKEN (0) when the caller now holds the lock,
 *         LOG_LOCK_TIMEOUT (258) or LOG_LOCK_FAILED (0xFFFFFFFF) when not.
 *         Unlike elsewhere in the library, 0 means success.
 */
Q5UTIL_API uint32_t LogLock(LogFile hLog);

/**
 * Gives the path's lock back, whoever took it.
 * @param hLog A handle from LogCreate; must not be null.
 * @return Non-zero on success; 0 when nobody held the lock (nothing changes).
 */
Q5UTIL_API int LogUnlock(LogFile hLog);

/**
 * Appends one line in the format above. With the lock held, the file is
 * opened (created when it is missing), the local time read, the line written
 * and the file closed; then the lock is given back and the console copy
 * written. Lines of writers sharing the lock never mix, and a line is written
 * whole or not at all: a short write is taken back, and a writer that finds
 * the file not ending in a line break (a writer died mid-line) first writes
 * "\r\n". Without the lock in time nothing reaches the file; the console
 * copy is still written. A named pipe without a reader is not waited for:
 * the line is not written.
 * On POSIX a line of a handle that has written before makes two system
 * calls: statx (does the path still name the kept file?) and the write.
 * A handle inherited through fork() joins the lock afresh before the
 * child's first line (the library counts forks with pthread_atfork, so a
 * child made by a raw clone system call is not told apart). A write under
 * a file size limit (RLIMIT_FSIZE) fails with EFBIG instead of ending the
 * process with SIGXFSZ; each handle asks for the limit at most once a
 * second, so a limit that the process sets while a handle is in use is
 * followed from the next second on.
 * @param hLog The handle; null returns 0 and writes nothing.
 * @param szLabel Label column; null or empty leaves it out.
 * @param szText Text; null or empty writes none. Not a format: '%' is written as it is.
 * @return 1 when the line was written, or when LOG_TO_FILE is clear; 0 for a
 *         null handle, for a line too long for the line buffer (2048 bytes)
 *         that cannot be allocated, and, with LOG_TO_FILE set, whenever the
 *         line did not reach the file whole (no lock in time, open, seek or
 *         write failed). The classic log returned 1 after a failed
 *         seek or write; this library returns 0 for every line that is not in
 *         the file, and still reports it to the event log.
 */
Q5UTIL_API int Log(LogFile hLog, const char* szLabel, const char* szText);

/**
 * Creates a debug log: a log file behind a switch set once, here. Switched
 * off, the record owns no log file, creates no file or lock and never
 * reports; changing bEnabled later changes nothing.
 * @param szFileName As for LogCreate.
 * @param szAppName As for LogCreate.
 * @param dwTimeOut As for LogCreate.
 * @param dwFlags As for LogCreate.
 * @param bTimeStamp As for LogCreate.
 * @param bEnabled Non-zero switches the log on (stored as given).
 * @return The new record; null when it cannot be allocated or, switched on,
 *         when LogCreate fails (already reported to the event log).
 */
Q5UTIL_API DbgLog DbgLogCreate(const char* szFileName, const char* szAppName, uint32_t dwTimeOut, uint32_t dwFlags, int32_t bTimeStamp, int32_t bEnabled);

/**
 * Releases a debug log and its log file. No other thread may still use pLog.
 * @param hDbgLog The record; null is ignored.
 */
Q5UTIL_API void DbgLogDestroy(DbgLog hDbgLog);

/** @} */

/* ---- Hamming 8/4 code -------------------------------------------------- */

/**
 * @defgroup hamming Hamming 8/4 code
 *
 * The Hamming 8/4 code of ETS 300 706 (Enhanced Teletext): one code byte per
 * nibble, with data bits D1..D4 in bits 1, 3, 5, 7 and protection bits in
 * bits 0, 2, 4, 6; one bit error is corrected, two are detected. Nibble 0
 * gives 0x15, 1 gives 0x02, 2 gives 0x49, 10 gives 0x8C, 15 gives 0xEA. No
 * state, no allocation, no lock.
 * @{
 */

/**
 * Encodes one nibble.
 * @param chNibble The nibble in its low four bits; the upper four are ignored.
 * @return The code byte, chHammingEncodeTable[chNibble & 0x0F].
 */
Q5UTIL_API unsigned char HammingEncoder(unsigned char chNibble);

/**
 * Decodes one code byte through chHammingDecodeTable.
 * @param chCode The received byte.
 * @param pchNibble Receives the nibble, or 0xFF when uncorrectable; may be
 *        null, then nothing is written.
 * @return HAMMING_NO_ERROR, HAMMING_CORRECTED or HAMMING_UNCORRECTABLE.
 */
Q5UTIL_API unsigned char HammingDecoder(unsigned char chCode, unsigned char* pchNibble);

/**
 * Encodes a block: data byte k becomes code bytes 2k (its low nibble) and
 * 2k + 1 (its high nibble). Exactly 2 * wDataLen bytes are written.
 * @param pData The data; null refuses.
 * @param wDataLen Number of data bytes; 0 refuses, 32,768 or more never fits.
 * @param pCode Receives the code bytes; null refuses.
 * @param wCodeLen Room in pCode; below 2 * wDataLen refuses.
 * @return 1 when encoded; 0 when refused, with nothing written.
 */
Q5UTIL_API int HammingEncodeBuffer(const unsigned char* pData, uint16_t wDataLen, unsigned char* pCode, uint16_t wCodeLen);

/**
 * Decodes a block, correcting single bit errors silently: code byte 2k gives
 * the low and 2k + 1 the high nibble of data byte k; an odd last code byte
 * fills the low half of one more byte (upper half 0). (wCodeLen + 1) / 2
 * bytes are written. At an uncorrectable byte decoding stops: the bytes
 * before it stay written (a half-done pair holds its low nibble).
 * @param pCode The code bytes; null refuses.
 * @param wCodeLen Number of code bytes; 0 refuses.
 * @param pData Receives the data; null refuses.
 * @param wDataLen Room in pData; below (wCodeLen + 1) / 2 refuses.
 * @return 1 when every byte was decoded; 0 when refused (nothing written) or
 *         stopped at an uncorrectable byte.
 */
Q5UTIL_API int HammingDecodeBuffer(const unsigned char* pCode, uint16_t wCodeLen, unsigned char* pData, uint16_t wDataLen);

/**
 * The decoding table (frozen), one entry per received byte: N for the code
 * byte of nibble N, 0x10 + N for a byte one bit away from it, 0xFF for the
 * 112 bytes two bits away from the nearest code bytes.
 */
Q5UTIL_API extern const unsigned char chHammingDecodeTable[256];

/** The encoding table (frozen): entry N is the code byte of nibble N. */
Q5UTIL_API extern const unsigned char chHammingEncodeTable[16];

/** @} */

/* ---- CRC-16 ------------------------------------------------------------ */

/**
 * @defgroup crc CRC-16
 * @{
 */

/**
 * The library's 16-bit checksum (frozen): reflected polynomial 0xA001, start
 * 0, no final inversion, four bits at a time through two 16-entry tables of
 * which one entry deviates: the high-nibble table's entry 15 is 0x4600, not
 * the polynomial's 0x4400. So it equals CRC-16/ARC only for blocks in which
 * no step meets that entry: "123456789" gives 0x593C (CRC-16/ARC 0xBB3D),
 * "abc" 0x9738 like CRC-16/ARC. Whatever checks these checksums must keep
 * the entry.
 * @param pData The block; null returns 0.
 * @param dwSize Number of bytes; 0 returns 0 without reading pData.
 * @return The checksum.
 */
Q5UTIL_API uint16_t Get_CRC16_CheckSum(const void* pData, uint32_t dwSize);

/** @} */

/* ---- Pseudo-random sequences, randomizing, bit strings ----------------- */

/**
 * @defgroup pseudorandom Pseudo-random sequences, randomizing, bit strings
 *
 * For a register length L from 5 to 20, one fixed sequence of 2^L bits in
 * 2^(L-3) bytes from a shift register; the bytes depend on L alone and are
 * frozen: sender and receiver must produce them identically. Randomizing
 * combines a block with the start of a sequence by exclusive or, in place,
 * so doing it twice restores the block. No state, no lock.
 * @{
 */

/**
 * The register length whose sequence covers a block: the smallest L with
 * 2^L >= 8 * dwSize. Not limited to the generator's 5 to 20: 1 byte gives 3,
 * 131,073 bytes give 21, sizes above 2^31 give 35.
 * @param dwSize Block size in bytes.
 * @return The register length; 0 for size 0.
 */
Q5UTIL_API int PseudoRandomGetShiftRegLength(uint32_t dwSize);

/**
 * The size of a register length's sequence, 2^L / 8 in 32-bit arithmetic.
 * Does not test L against the generator's range.
 * @param dwShiftRegLen The register length L.
 * @return 2^(L-3) bytes for L from 3 to 31; 0 below 3 and from 32 on.
 */
Q5UTIL_API uint32_t PseudoRandomGetSequenceLength(uint32_t dwShiftRegLen);

/**
 * Generates the sequence of a register length at the start of a buffer.
 * Bytes after the sequence keep their contents.
 * @param dwShiftRegLen Register length, 5 to 20.
 * @param pBuffer Receives the sequence; null is refused.
 * @param dwBufferLen Room in pBuffer; it must hold PseudoRandomGetSequenceLength(dwShiftRegLen) bytes.
 * @param pdwSequenceLen Receives the sequence's size on success only; must not be null.
 * @return PSEUDORANDOM_NO_ERROR; PSEUDORANDOM_INVALID_PARAMETER for a null
 *         buffer or a length outside 5 to 20, PSEUDORANDOM_BUFFER_TOO_SMALL;
 *         on failure nothing is written.
 */
Q5UTIL_API int PseudoRandomGenSequence(uint32_t dwShiftRegLen, unsigned char* pBuffer, uint32_t dwBufferLen, uint32_t* pdwSequenceLen);

/**
 * Combines a block in place with the start of a sequence: byte i with
 * sequence byte i.
 * @param pData The block; null is refused.
 * @param dwDataLen Its length; 0 changes nothing.
 * @param pSequence The sequence, only read; null is refused.
 * @param dwSequenceLen Its length; must be at least dwDataLen.
 * @return PSEUDORANDOM_NO_ERROR; PSEUDORANDOM_INVALID_PARAMETER for a null
 *         pointer, PSEUDORANDOM_SEQUENCE_TOO_SHORT; on failure the block is untouched.
 */
Q5UTIL_API int PseudoRandomRandomize(unsigned char* pData, uint32_t dwDataLen, const unsigned char* pSequence, uint32_t dwSequenceLen);

/**
 * Undoes PseudoRandomRandomize; the same operation under a second name.
 * @param pData As for PseudoRandomRandomize.
 * @param dwDataLen As for PseudoRandomRandomize.
 * @param pSequence As for PseudoRandomRandomize.
 * @param dwSequenceLen As for PseudoRandomRandomize.
 * @return As for PseudoRandomRandomize.
 */
Q5UTIL_API int PseudoRandomUnrandomize(unsigned char* pData, uint32_t dwDataLen, const unsigned char* pSequence, uint32_t dwSequenceLen);

/**
 * Randomizes a block with the sequence chosen by its length (blocks of 0 to
 * 4 bytes take L = 5, otherwise 3 + ceil(log2(length))): the same bytes as
 * PseudoRandomRandomize with the sequence of PseudoRandomGenSequence for that
 * L. A block of the same length is restored by PseudoRandomSimpleUnrandomize.
 * The sequence is made as the block is combined with it, in one pass and
 * without a heap buffer, so the call never fails for want of memory (a
 * sequence buffer taken from the heap, whose allocation could fail, is not
 * needed).
 * @param pData The block; null fails.
 * @param dwDataLen Its length, at most 131,072 bytes; longer fails.
 * @return 1 on success (also for length 0); 0 on failure (a null block or
 *         one longer than 131,072 bytes), with the block untouched. Unlike
 *         the rest of the family, non-zero means success.
 */
Q5UTIL_API int PseudoRandomSimpleRandomize(unsigned char* pData, uint32_t dwDataLen);

/**
 * Undoes PseudoRandomSimpleRandomize; the same effect.
 * @param pData As for PseudoRandomSimpleRandomize.
 * @param dwDataLen As for PseudoRandomSimpleRandomize.
 * @return As for PseudoRandomSimpleRandomize.
 */
Q5UTIL_API int PseudoRandomSimpleUnrandomize(unsigned char* pData, uint32_t dwDataLen);

/**
 * Writes a byte as eight characters '0' and '1', most significant bit first.
 * No terminator is added.
 * @param chValue The byte.
 * @param szText Receives the eight characters; null fails.
 * @param dwTextLen Room in szText; below 8 fails.
 * @return 1 on success; 0 on failure, with nothing written.
 */
Q5UTIL_API int Byte2BitString(unsigned char chValue, char* szText, uint32_t dwTextLen);

/**
 * Writes a block's bits ('0' and '1', 8 per byte, most significant first) to
 * a log file through Log, in lines of 60 characters with no label; the last
 * line holds the rest (1 to 60). Lines of other writers may fall between them.
 * @param hLog The log file; passed to Log as it is (null writes nothing).
 * @param pData The block; null logs "PseudoRandomLogSequence invalid param".
 * @param dwDataLen Its length; 0 logs the same line as a null block.
 * @return PSEUDORANDOM_NO_ERROR (whatever Log returned);
 *         PSEUDORANDOM_INVALID_PARAMETER for a null or empty block;
 *         PSEUDORANDOM_NOT_ENOUGH_MEMORY when the work buffer of
 *         8 * dwDataLen + 1 bytes cannot be allocated ("PseudoRandomLogSequence
 *         not enough memory to perform operation" is logged).
 */
Q5UTIL_API int PseudoRandomLogSequence(LogFile hLog, const unsigned char* pData, uint32_t dwDataLen);

/** @} */

/* ---- Command-line options and directories ------------------------------ */

/**
 * @defgroup sys Command-line options and directories
 * @{
 */

/**
 * Finds the next option of a command line, one per call. An option is an
 * argument that starts with '/' or '-' followed by its letter; a letter that
 * takes a value has it written directly behind ("-fname"). Arguments that do
 * not start so are stepped over. No state, no heap memory.
 * @param szOptions The option letters, case-sensitive; a letter followed by
 *        ':' takes a value. Must not be null.
 * @param nArgc Number of entries of an argument vector (at most 64; a null
 *        entry ends it early), or 0 when pArgs is one command-line text.
 * @param pArgs With nArgc above 0: an array of pointers to zero-terminated
 *        arguments (const char* const*). With nArgc 0: one zero-terminated
 *        text, split at spaces only into at most 64 tokens; a token of more
 *        than 63 characters ends the splitting. Must not be null.
 * @param pIndex In: the position of the first argument to examine (not
 *        negative). Out: the position behind the option found; unchanged when
 *        none is found. Must not be null.
 * @param szValue Emptied first; receives the value of an option that takes
 *        one. Room: 62 bytes for a command-line text, the longest argument's
 *        length minus 1 for a vector. May be null.
 * @return The option letter; a letter not in szOptions as itself (no value
 *         copied); 0xFF for a letter without value followed by more
 *         characters; 0 when no option is left, and for a lone '/' or '-'
 *         (whose position is still passed).
 */
Q5UTIL_API unsigned char GetCmdLineOpt(const char* szOptions, int16_t nArgc, const void* pArgs, int8_t* pIndex, char* szValue);

/**
 * Classifies what a path names. A backslash is a separator like the slash.
 * @param szPath The path; null gives DIR_INVALID_PATH.
 * @return DIR_EXISTS, DIR_READ_ONLY (a directory with the read-only or system
 *         attribute; on POSIX, one with no write permission bit at all), DIR_NOT_A_DIRECTORY, DIR_NOT_FOUND, DIR_ACCESS_DENIED,
 *         or DIR_PATH_TOO_LONG for a text of more than 260 characters (the
 *         file system is not asked).
 */
Q5UTIL_API int GetDirAttributes(const char* szPath);

/**
 * Creates every missing directory along a path, outermost first. The path is
 * trimmed of white space; one trailing separator is dropped (not after a bare
 * drive designator); a bare drive designator ("D:", "D:\") succeeds at once.
 * When it fails part of the way, the directories that this very call created
 * are removed again, deepest first; directories that existed before, or that
 * others made meanwhile, are never removed (the classic roll-back removed
 * whatever its path text named).
 * @param szPath The path, '\\' or '/' as separators; null gives DIR_INVALID_PATH.
 * @param szBuffer Receives, on success, the tidied path (trimmed, every
 *        separator that ends a component a backslash, the root separator as
 *        given) by the caller-buffer rule, and an empty text otherwise.
 *        Room: the path's length plus 1. May be null.
 * @param dwBufferLen Size of szBuffer in bytes; 0 writes nothing.
 * @return DIR_CREATED or DIR_EXISTS (nothing had to be created) on success;
 *         otherwise DIR_NOT_ENOUGH_MEMORY, DIR_ACCESS_DENIED,
 *         DIR_NOT_A_DIRECTORY, DIR_INVALID_PATH (empty or blank path, empty
 *         component, creation failed otherwise) or DIR_PATH_TOO_LONG (a
 *         prefix above 260 characters). Never DIR_NOT_FOUND or DIR_READ_ONLY.
 */
Q5UTIL_API int CreateDir(const char* szPath, char* szBuffer, uint32_t dwBufferLen);

/** @} */

/* ---- Assertion report -------------------------------------------------- */

/**
 * @defgroup assert Assertion report
 * @{
 */

/**
 * Reports a failed condition: beeps and shows a modal box captioned
 * "Q5 Assertion Failed !!!" with the buttons Yes and No and the text
 * formatted (frozen) from szCondition, szFile and nLine, in this order, as
 * "Condition: ( %s ).\nFile ( %s ),  Line ( %d ) \n\n Abort Process ?"
 * and cut to 1024 characters. Yes ends the process at once
 * through abort(); No, or a box that cannot be shown, returns. On POSIX the
 * question goes to the controlling terminal when there is one, where only
 * "y" or "yes" (any case) is Yes; otherwise the text goes to standard error
 * and, on a graphical display, a dialog program asks it.
 * @param szCondition Text of the condition; must not be null.
 * @param nLine Source line, shown in signed decimal.
 * @param szFile Source file name; must not be null.
 */
Q5UTIL_API void __q5assert(const char* szCondition, int32_t nLine, const char* szFile);

/** @} */

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* Q5UTIL_H */
