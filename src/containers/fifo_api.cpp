// SPDX-License-Identifier: MIT
// The exported FIFO functions: null handles and argument checks over the
// queue of fifo.h.
#include <atomic>

#include "containers/fifo.h"
#include "containers/status_texts.h"
#include "frame/text_buffer.h"
#include "q5util.h"

using namespace q5::containers;

extern "C" {

Fifo FifoCreate(uint32_t dwMaxBufferSize) { return CreateFifo(dwMaxBufferSize); }

void FifoDestroy(Fifo hFifo) {
  if (hFifo != nullptr) DestroyFifo(hFifo);
}

int FifoAddItem(Fifo hFifo, const void* pData, uint32_t dwSize) {
  return hFifo != nullptr && AddItem(*hFifo, pData, dwSize) ? 1 : 0;
}

// The size is zeroed before the handle is checked, so a failed call on a null handle still reports
// 0 bytes; pdwSize itself must point to valid storage.
int FifoGetItem(Fifo hFifo, void* pBuffer, uint32_t dwBufferLen, uint32_t* pdwSize) {
  *pdwSize = 0;
  return hFifo != nullptr && GetItem(*hFifo, pBuffer, dwBufferLen, pdwSize) ? 1 : 0;
}

int FifoGetData(Fifo hFifo, uint32_t dwWanted, void* pBuffer, uint32_t dwBufferLen,
                uint32_t* pdwSize) {
  *pdwSize = 0;
  if (hFifo == nullptr) return 0;
  // GetData is not given dwBufferLen, so this comparison is what keeps the request within the
  // caller's buffer: 100 wanted with room for 64 fails, 64 with 64 goes on.
  if (dwBufferLen < dwWanted) {
    RecordFailure(*hFifo, FIFO_INVALID_PARAMETER);  // before the lock; nothing is taken
    return 0;
  }
  return GetData(*hFifo, dwWanted, pBuffer, pdwSize) ? 1 : 0;
}

int FifoFlush(Fifo hFifo) { return hFifo != nullptr && Flush(*hFifo) ? 1 : 0; }

uint32_t FifoGetBufferSize(Fifo hFifo) {
  return hFifo != nullptr ? hFifo->dwBufferSize.load(std::memory_order_relaxed) : 0;
}

uint32_t FifoGetCount(Fifo hFifo) {
  // Read without csLock, so the count may be out of date by the time the caller acts on it.
  return hFifo != nullptr ? hFifo->dwCount.load(std::memory_order_relaxed) : 0;
}

// The lock is re-entrant and waits without time-out; each call needs its own FifoUnlock. The
// result is 1 even for a null handle, where nothing was locked.
int FifoLock(Fifo hFifo) {
  if (hFifo != nullptr) hFifo->csLock.Lock();
  return 1;
}

int FifoUnlock(Fifo hFifo) {
  if (hFifo != nullptr) hFifo->csLock.Unlock();
  return 1;
}

uint32_t FifoGetLastError(Fifo hFifo, char* szBuffer, uint32_t dwBufferLen) {
  if (hFifo == nullptr) return FIFO_INVALID_PARAMETER;  // the buffer stays untouched
  // Loaded once, so that the text and the returned code agree even if another thread records a new
  // failure meanwhile.
  const uint32_t code = hFifo->dwLastError.load(std::memory_order_relaxed);
  q5::CopyToCallerBuffer(FifoStatusText(code), szBuffer, dwBufferLen);
  return code;
}

}  // extern "C"
