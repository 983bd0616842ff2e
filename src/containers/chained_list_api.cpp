// SPDX-License-Identifier: MIT
// The exported chained-list functions: argument checks and status recording
// over the list of chained_list.h.
#include <cstring>

#include "containers/chained_list.h"
#include "containers/status_texts.h"
#include "frame/text_buffer.h"
#include "q5util.h"

using namespace q5::containers;

namespace {
// Without a list there is nowhere to keep the code, so the failure shows only in the caller's
// return value.
void RecordInvalid(ChnList hList) {
  if (hList != nullptr) hList->dwLastError = CHNLIST_INVALID_PARAMETER;
}
}  // namespace

extern "C" {

ChnList ChnListCreate(void) { return CreateList(); }

void ChnListDestroy(ChnList hList) {
  if (hList != nullptr) DestroyList(hList);
}

ChnListNode ChnListFirst(ChnList hList) { return hList != nullptr ? hList->pFirst : nullptr; }

ChnListNode ChnListLast(ChnList hList) { return hList != nullptr ? hList->pLast : nullptr; }

// The list is not consulted, and a null node gives null with no error recorded, so walking past
// the end leaves the status unchanged.
ChnListNode ChnListNext(ChnList, ChnListNode hNode) {
  return hNode != nullptr ? hNode->pNext : nullptr;
}

ChnListNode ChnListPrevious(ChnList, ChnListNode hNode) {
  return hNode != nullptr ? hNode->pPrev : nullptr;
}

// Null is also the valid result for a node stored with a null pointer and size 0; only a null node
// records an error.
void* ChnListGetPtr(ChnList hList, ChnListNode hNode) {
  if (hNode == nullptr) {
    RecordInvalid(hList);
    return nullptr;
  }
  return hNode->pData;
}

uint32_t ChnListGetSize(ChnList hList, ChnListNode hNode) {
  if (hNode == nullptr) {
    RecordInvalid(hList);
    return 0;
  }
  return hNode->dwSize;
}

uint32_t ChnListGetCount(ChnList hList) { return hList != nullptr ? hList->dwCount : 0; }

// Overwrites the bytes in place, so pData must supply at least dwSize of them and the size cannot
// change. For a node of size 0 it returns 1 but ignores pData and keeps the stored pointer.
int ChnListChangeData(ChnList hList, ChnListNode hNode, const void* pData) {
  if (hList == nullptr) return 0;
  if (hNode == nullptr || (hNode->dwSize > 0 && pData == nullptr)) {
    hList->dwLastError = CHNLIST_INVALID_PARAMETER;
    return 0;
  }
  if (hNode->dwSize > 0) std::memcpy(hNode->pData, pData, hNode->dwSize);
  return 1;
}

// The handle is dead after this call, so a loop that deletes while walking must fetch the next
// node first.
int ChnListDel(ChnList hList, ChnListNode hNode) {
  if (hList == nullptr) return 0;
  if (hNode == nullptr) {
    hList->dwLastError = CHNLIST_INVALID_PARAMETER;
    return 0;
  }
  Delete(*hList, hNode);
  return 1;
}

// A null hNode is not an error here: the block goes to the end of the list, or to the start in
// ChnListAddBefore.
ChnListNode ChnListAddAfter(ChnList hList, ChnListNode hNode, const void* pData, uint32_t dwSize) {
  return hList != nullptr ? InsertAfter(*hList, hNode, pData, dwSize) : nullptr;
}

ChnListNode ChnListAddBefore(ChnList hList, ChnListNode hNode, const void* pData,
                             uint32_t dwSize) {
  return hList != nullptr ? InsertBefore(*hList, hNode, pData, dwSize) : nullptr;
}

// A null list reports CHNLIST_INVALID_PARAMETER, with the matching text. Reading does not reset
// the stored code, so repeated calls return the same one until another failure replaces it.
uint32_t ChnListGetLastError(ChnList hList, char* szBuffer, uint32_t dwBufferLen) {
  const uint32_t code = hList != nullptr ? hList->dwLastError : CHNLIST_INVALID_PARAMETER;
  q5::CopyToCallerBuffer(ChnListStatusText(code), szBuffer, dwBufferLen);
  return code;
}

}  // extern "C"
