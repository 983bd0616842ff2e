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
  // This check comes before the allocation, so a refused call leaves the chain and the count as
  // they were. Null data with size 0 passes and gives a node whose pData is null.
  if (size > 0 && data == nullptr) {
    list.dwLastError = CHNLIST_INVALID_PARAMETER;
    return nullptr;
  }
  ChnListNodeRecord* node = NewNode(data, size);
  // Success leaves dwLastError alone, so the code of an earlier failure stays readable after later
  // insertions.
  if (node == nullptr) list.dwLastError = CHNLIST_MEMORY_ERROR;
  return node;
}

// Links a new node in between prev and next, neighbours or null at an end of
// the list (both null in an empty list).
void Link(ChnListRecord& list, ChnListNodeRecord* node, ChnListNodeRecord* prev,
          ChnListNodeRecord* next) noexcept {
  node->pPrev = prev;
  node->pNext = next;
  // A null neighbour means that the node becomes that end of the list. In an empty list both else
  // branches run, so pFirst and pLast both point to the one node.
  if (prev != nullptr) {
    prev->pNext = node;
  } else {
    list.pFirst = node;
  }
  if (next != nullptr) {
    next->pPrev = node;
  } else {
    list.pLast = node;
  }
  ++list.dwCount;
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
    // The const is cast away only to fit the field; size 0 marks the pointer as the caller's, and
    // ChnListChangeData writes nothing through it.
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

// Delete moves pFirst on to the next node, which is what ends the loop.
void DestroyList(ChnListRecord* list) noexcept {
  while (list->pFirst != nullptr) Delete(*list, list->pFirst);
  MemFree(list);
}

ChnListNodeRecord* InsertAfter(ChnListRecord& list, ChnListNodeRecord* ref, const void* data,
                               std::uint32_t size) noexcept {
  ChnListNodeRecord* node = MakeNode(list, data, size);
  if (node == nullptr) return nullptr;
  // In an empty list ref stays null here, so Link receives two null neighbours.
  if (ref == nullptr) ref = list.pLast;
  Link(list, node, ref, ref != nullptr ? ref->pNext : nullptr);
  return node;
}

ChnListNodeRecord* InsertBefore(ChnListRecord& list, ChnListNodeRecord* ref, const void* data,
                                std::uint32_t size) noexcept {
  ChnListNodeRecord* node = MakeNode(list, data, size);
  if (node == nullptr) return nullptr;
  if (ref == nullptr) ref = list.pFirst;
  Link(list, node, ref != nullptr ? ref->pPrev : nullptr, ref);
  return node;
}

// The node must belong to this list: at an end of its chain it rewrites this list's pFirst or
// pLast, and the count drops in every case.
void Delete(ChnListRecord& list, ChnListNodeRecord* node) noexcept {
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
  FreeNode(node);
}

void FreeNode(ChnListNodeRecord* node) noexcept {
  MemFree(node);  // the copy lives in the same block
}

// The distance that DropFront moved pData plus the bytes left gives the size last stored: 100
// bytes less a dropped 30 gives 30 + 70 = 100. After RefillNode with 40 bytes the result is 40,
// even if the block was made for more.
std::uint32_t CopyRoom(const ChnListNodeRecord& node) noexcept {
  if (node.dwSize == 0) return 0;
  const auto* copy = reinterpret_cast<const unsigned char*>(&node) + kCopyOffset;
  return static_cast<std::uint32_t>(static_cast<const unsigned char*>(node.pData) - copy) +
         node.dwSize;
}

void RefillNode(ChnListNodeRecord& node, const void* data, std::uint32_t size) noexcept {
  // Pointing back to the start of the room undoes any DropFront. The new data must not overlap
  // this node's copy, since memcpy follows.
  node.pData = reinterpret_cast<unsigned char*>(&node) + kCopyOffset;
  std::memcpy(node.pData, data, size);
  node.dwSize = size;
  node.dwLetGo.store(0, std::memory_order_relaxed);
  node.pPrev = nullptr;
  node.pNext = nullptr;
}

// No bytes move, and FreeNode still works because it frees the record's address, not pData. A
// count equal to the size would leave dwSize 0, which marks a caller's pointer.
void DropFront(ChnListNodeRecord& node, std::uint32_t count) noexcept {
  node.pData = static_cast<unsigned char*>(node.pData) + count;
  node.dwSize -= count;
}

}  // namespace q5::containers
