// SPDX-License-Identifier: MIT
#include "containers/chained_list.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "frame/alloc.h"

namespace q5::containers {
namespace {

// The copy starts right behind the node record, suitably aligned for any type.
constexpr std::size_t kCopyOffset =
    (sizeof(ChnListNodeRecord) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
    alignof(std::max_align_t);

// The checks and status of an insertion around NewNode.
ChnListNodeRecord* MakeNode(ChnListRecord& list, const void* data, std::uint32_t size) noexcept {
  if (size > 0 && data == nullptr) {
    list.dwLastError = CHNLIST_INVALID_PARAMETER;
    return nullptr;
  }
  ChnListNodeRecord* node = NewNode(data, size);
  if (node == nullptr) list.dwLastError = CHNLIST_MEMORY_ERROR;
  return node;
}

}  // namespace

ChnListNodeRecord* NewNode(const void* data, std::uint32_t size) noexcept {
  void* block = MemAlloc(kCopyOffset + size);
  if (block == nullptr) return nullptr;
  auto* node = new (block) ChnListNodeRecord{};
  if (size > 0) {
    node->pData = static_cast<unsigned char*>(block) + kCopyOffset;
    std::memcpy(node->pData, data, size);
  } else {
    node->pData = const_cast<void*>(data);
  }
  node->dwSize = size;
  return node;
}

ChnListRecord* CreateList() noexcept {
  void* block = MemAlloc(sizeof(ChnListRecord));
  if (block == nullptr) return nullptr;
  return new (block) ChnListRecord{nullptr, nullptr, 0, CHNLIST_NO_ERROR};
}

void DestroyList(ChnListRecord* list) noexcept {
  while (list->pFirst != nullptr) Delete(*list, list->pFirst);
  MemFree(list);
}

ChnListNodeRecord* InsertAfter(ChnListRecord& list, ChnListNodeRecord* ref, const void* data,
                               std::uint32_t size) noexcept {
  ChnListNodeRecord* node = MakeNode(list, data, size);
  if (node == nullptr) return nullptr;
  if (ref == nullptr) ref = list.pLast;
  if (ref == nullptr) {
    list.pFirst = list.pLast = node;
  } else {
    node->pPrev = ref;
    node->pNext = ref->pNext;
    ref->pNext = node;
    if (node->pNext != nullptr) node->pNext->pPrev = node;
    if (list.pLast == ref) list.pLast = node;
  }
  ++list.dwCount;
  return node;
}

ChnListNodeRecord* InsertBefore(ChnListRecord& list, ChnListNodeRecord* ref, const void* data,
                                std::uint32_t size) noexcept {
  ChnListNodeRecord* node = MakeNode(list, data, size);
  if (node != nullptr) LinkBefore(list, ref, node);
  return node;
}

void LinkBefore(ChnListRecord& list, ChnListNodeRecord* ref, ChnListNodeRecord* node) noexcept {
  if (ref == nullptr) ref = list.pFirst;
  if (ref == nullptr) {
    list.pFirst = list.pLast = node;
  } else {
    node->pNext = ref;
    node->pPrev = ref->pPrev;
    ref->pPrev = node;
    if (node->pPrev != nullptr) node->pPrev->pNext = node;
    if (list.pFirst == ref) list.pFirst = node;
  }
  ++list.dwCount;
}

void Delete(ChnListRecord& list, ChnListNodeRecord* node) noexcept {
  Unlink(list, node);
  FreeNode(node);
}

void Unlink(ChnListRecord& list, ChnListNodeRecord* node) noexcept {
  if (node->pPrev != nullptr) {
    node->pPrev->pNext = node->pNext;
  } else {
    list.pFirst = node->pNext;
  }
  if (node->pNext != nullptr) {
    node->pNext->pPrev = node->pPrev;
  } else {
    list.pLast = node->pPrev;
  }
  --list.dwCount;
}

void FreeNode(ChnListNodeRecord* node) noexcept {
  MemFree(node);  // the copy lives in the same block
}

void DropFront(ChnListNodeRecord& node, std::uint32_t count) noexcept {
  node.pData = static_cast<unsigned char*>(node.pData) + count;
  node.dwSize -= count;
}

}  // namespace q5::containers
