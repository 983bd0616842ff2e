/*
 * q5util: small shared services for a family of programs.
 *
 * One flat C interface (C99 and C++): containers of byte blocks, shared log
 * files, channel coding, command-line and directory helpers, and an assertion
 * report. Every stateful facility is made by a ...Create call, used through
 * its opaque handle and released by the matching ...Destroy call. The library
 * never returns memory that the caller must free.
 */
#ifndef Q5UTIL_H
#define Q5UTIL_H

#include <stdint.h>

/* Q5UTIL_API marks every export. Clients of the Windows DLL import through
 * it (required for the two data tables); the library itself defines
 * Q5UTIL_BUILDING, and Q5UTIL_STATIC selects a static link. */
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

/* ---- Handles ----------------------------------------------------------- */

typedef struct ChnListRecord*     ChnList;      /* opaque */
typedef struct ChnListNodeRecord* ChnListNode;  /* opaque */
typedef struct FifoRecord*        Fifo;         /* opaque */
typedef struct LogFileRecord*     LogFile;      /* opaque */

/* The debug log's record is public: write a line with Log(hDbgLog->pLog, ...).
 * pLog is null when the debug log was created switched off. The library never
 * touches chBuffer; it is the caller's scratch area. */
typedef struct DbgLogRecord {
    LogFile pLog;
    int32_t bEnabled;
    char    chBuffer[1024];
} *DbgLog;

/* ---- Container status codes ------------------------------------------- */

#define CHNLIST_NO_ERROR          0x600023A0u /* "No error" */
#define CHNLIST_MEMORY_ERROR      0x600023A1u /* "Memory allocation error" */
#define CHNLIST_INVALID_PARAMETER 0x600023A2u /* "Invalid parameter" */

#define FIFO_NO_ERROR          0x60002472u /* "No error registered" */
#define FIFO_INVALID_PARAMETER 0x60002473u /* "Invalid parameter" */
#define FIFO_FULL              0x60002474u /* "Fifo is full. Can not add new item." */
#define FIFO_NOT_ENOUGH_MEMORY 0x60002475u /* "Not enough memory" */
#define FIFO_EMPTY             0x60002476u /* "Fifo is empty. Can not get new item." */
#define FIFO_INVALID_DATA      0x60002477u /* "The data is invalid in the fifo." */

/* ---- Chained list ------------------------------------------------------ */
/* A doubly linked list of byte blocks. A block stored with a size above 0 is
 * copied into the list; with size 0 the caller's pointer itself is kept.
 * Not locked: one thread at a time per list. */

Q5UTIL_API ChnList     ChnListCreate(void);
Q5UTIL_API void        ChnListDestroy(ChnList hList);
Q5UTIL_API ChnListNode ChnListFirst(ChnList hList);
Q5UTIL_API ChnListNode ChnListLast(ChnList hList);
Q5UTIL_API ChnListNode ChnListNext(ChnList hList, ChnListNode hNode);
Q5UTIL_API ChnListNode ChnListPrevious(ChnList hList, ChnListNode hNode);
Q5UTIL_API void*       ChnListGetPtr(ChnList hList, ChnListNode hNode);
Q5UTIL_API uint32_t    ChnListGetSize(ChnList hList, ChnListNode hNode);
Q5UTIL_API uint32_t    ChnListGetCount(ChnList hList);
Q5UTIL_API int         ChnListChangeData(ChnList hList, ChnListNode hNode, const void* pData);
Q5UTIL_API int         ChnListDel(ChnList hList, ChnListNode hNode);
Q5UTIL_API ChnListNode ChnListAddAfter(ChnList hList, ChnListNode hNode, const void* pData, uint32_t dwSize);
Q5UTIL_API ChnListNode ChnListAddBefore(ChnList hList, ChnListNode hNode, const void* pData, uint32_t dwSize);
Q5UTIL_API uint32_t    ChnListGetLastError(ChnList hList, char* szBuffer, uint32_t dwBufferLen);

/* ---- FIFO queue -------------------------------------------------------- */
/* A queue of byte blocks with a byte budget, shared by the threads of one
 * process under a re-entrant lock. Never waits for data or room. */

Q5UTIL_API Fifo     FifoCreate(uint32_t dwMaxBufferSize);
Q5UTIL_API void     FifoDestroy(Fifo hFifo);
Q5UTIL_API int      FifoAddItem(Fifo hFifo, const void* pData, uint32_t dwSize);
Q5UTIL_API int      FifoGetItem(Fifo hFifo, void* pBuffer, uint32_t dwBufferLen, uint32_t* pdwSize);
Q5UTIL_API int      FifoGetData(Fifo hFifo, uint32_t dwWanted, void* pBuffer, uint32_t dwBufferLen, uint32_t* pdwSize);
Q5UTIL_API int      FifoFlush(Fifo hFifo);
Q5UTIL_API uint32_t FifoGetBufferSize(Fifo hFifo);
Q5UTIL_API uint32_t FifoGetCount(Fifo hFifo);
Q5UTIL_API int      FifoLock(Fifo hFifo);
Q5UTIL_API int      FifoUnlock(Fifo hFifo);
Q5UTIL_API uint32_t FifoGetLastError(Fifo hFifo, char* szBuffer, uint32_t dwBufferLen);

/* ---- Log file and debug log -------------------------------------------- */

#define LOG_TO_FILE    1u /* append every line to the file */
#define LOG_TO_CONSOLE 4u /* copy every line to standard output */

Q5UTIL_API LogFile  LogCreate(const char* szFileName, const char* szAppName, uint32_t dwTimeOut, uint32_t dwFlags, int32_t bTimeStamp);
Q5UTIL_API void     LogDestroy(LogFile hLog);
Q5UTIL_API uint32_t LogLock(LogFile hLog);   /* 0: lock taken; 258: time-out; 0xFFFFFFFF: failed */
Q5UTIL_API int      LogUnlock(LogFile hLog); /* non-zero on success */
Q5UTIL_API int      Log(LogFile hLog, const char* szLabel, const char* szText); /* 0: null handle, or LOG_TO_FILE and the line did not reach the file whole */
Q5UTIL_API DbgLog   DbgLogCreate(const char* szFileName, const char* szAppName, uint32_t dwTimeOut, uint32_t dwFlags, int32_t bTimeStamp, int32_t bEnabled);
Q5UTIL_API void     DbgLogDestroy(DbgLog hDbgLog);

/* ---- Hamming 8/4 code -------------------------------------------------- */

#define HAMMING_UNCORRECTABLE 0
#define HAMMING_NO_ERROR      1
#define HAMMING_CORRECTED     2

Q5UTIL_API unsigned char HammingEncoder(unsigned char chNibble);
Q5UTIL_API unsigned char HammingDecoder(unsigned char chCode, unsigned char* pchNibble);
Q5UTIL_API int HammingEncodeBuffer(const unsigned char* pData, uint16_t wDataLen, unsigned char* pCode, uint16_t wCodeLen);
Q5UTIL_API int HammingDecodeBuffer(const unsigned char* pCode, uint16_t wCodeLen, unsigned char* pData, uint16_t wDataLen);
Q5UTIL_API extern const unsigned char chHammingDecodeTable[256];
Q5UTIL_API extern const unsigned char chHammingEncodeTable[16];

/* ---- CRC-16 ------------------------------------------------------------ */

Q5UTIL_API uint16_t Get_CRC16_CheckSum(const void* pData, uint32_t dwSize);

/* ---- Pseudo-random sequences, randomizing, bit strings ----------------- */

#define PSEUDORANDOM_NO_ERROR           0
#define PSEUDORANDOM_INVALID_PARAMETER  1
#define PSEUDORANDOM_BUFFER_TOO_SMALL   2
#define PSEUDORANDOM_SEQUENCE_TOO_SHORT 3
#define PSEUDORANDOM_NOT_ENOUGH_MEMORY  4

Q5UTIL_API int      PseudoRandomGetShiftRegLength(uint32_t dwSize);
Q5UTIL_API uint32_t PseudoRandomGetSequenceLength(uint32_t dwShiftRegLen);
Q5UTIL_API int      PseudoRandomGenSequence(uint32_t dwShiftRegLen, unsigned char* pBuffer, uint32_t dwBufferLen, uint32_t* pdwSequenceLen);
Q5UTIL_API int      PseudoRandomRandomize(unsigned char* pData, uint32_t dwDataLen, const unsigned char* pSequence, uint32_t dwSequenceLen);
Q5UTIL_API int      PseudoRandomUnrandomize(unsigned char* pData, uint32_t dwDataLen, const unsigned char* pSequence, uint32_t dwSequenceLen);
Q5UTIL_API int      PseudoRandomSimpleRandomize(unsigned char* pData, uint32_t dwDataLen);
Q5UTIL_API int      PseudoRandomSimpleUnrandomize(unsigned char* pData, uint32_t dwDataLen);
Q5UTIL_API int      Byte2BitString(unsigned char chValue, char* szText, uint32_t dwTextLen);
Q5UTIL_API int      PseudoRandomLogSequence(LogFile hLog, const unsigned char* pData, uint32_t dwDataLen);

/* ---- Command-line options and directories ------------------------------ */

#define DIR_CREATED           0
#define DIR_NOT_ENOUGH_MEMORY 2
#define DIR_NOT_FOUND         13
#define DIR_ACCESS_DENIED     14
#define DIR_READ_ONLY         15
#define DIR_EXISTS            16
#define DIR_NOT_A_DIRECTORY   17
#define DIR_INVALID_PATH      18
#define DIR_PATH_TOO_LONG     19

Q5UTIL_API unsigned char GetCmdLineOpt(const char* szOptions, int16_t nArgc, const void* pArgs, int8_t* pIndex, char* szValue);
Q5UTIL_API int GetDirAttributes(const char* szPath);
Q5UTIL_API int CreateDir(const char* szPath, char* szBuffer, uint32_t dwBufferLen);

/* ---- Assertion report -------------------------------------------------- */

Q5UTIL_API void __q5assert(const char* szCondition, int32_t nLine, const char* szFile);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* Q5UTIL_H */
