/* SPDX-License-Identifier: MIT */
// The chained list: a doubly linked list of byte blocks.
//
// A block stored with a size above 0 is copied; the node and its copy are one
// heap block, so an insertion either fully succeeds or changes nothing. A
// block stored with size 0 keeps the caller's pointer, which the list never
// reads, writes or frees.
#pragma once

#include <atomic>
#include <cstdint>

#include "q5util.h"

struct ChnListNodeRecord {
  void* pData;           // the owned copy (behind this record), or the caller's pointer
  std::uint32_t dwSize;  // size of the owned copy; 0 for a caller's pointer
  // Unused by the list. A container whose node two threads are done with at
  // different times counts here who let go; the last one frees it.
  std::atomic<std::uint32_t> dwLetGo;
  ChnListNodeRecord* pPrev;  // towards the first node
  ChnListNodeRecord* pNext;  // towards the last node
};

struct ChnListRecord {
  ChnListNodeRecord* pFirst;
  ChnListNodeRecord* pLast;
  std::uint32_t dwCount;
  std::uint32_t dwLastError;  // code of the last failure, CHNLIST_NO_ERROR when none
};

namespace q5::containers {

// A new empty list, or null when the heap is exhausted.
ChnListRecord* CreateList() noexcept;
// Deletes every node, first to last, then the list record.
void DestroyList(ChnListRecord* list) noexcept;

// Inserts a block after `ref` (at the end when ref is null) or before `ref`
// (at the start when ref is null). Returns the new node, or null with the
// cause recorded in the list: CHNLIST_MEMORY_ERROR when the heap is
// exhausted, CHNLIST_INVALID_PARAMETER for a null pointer with a size above 0.
ChnListNodeRecord* InsertAfter(ChnListRecord& list, ChnListNodeRecord* ref, const void* data,
                               std::uint32_t size) noexcept;
ChnListNodeRecord* InsertBefore(ChnListRecord& list, ChnListNodeRecord* ref, const void* data,
                                std::uint32_t size) noexcept;

// An unlinked node holding a copy of the block (the pointer itself for size
// 0), with null links, or null when the heap is exhausted (nothing recorded);
// for containers that keep their own chain of nodes. FreeNode releases such
// a node with its copy.
ChnListNodeRecord* NewNode(const void* data, std::uint32_t size) noexcept;
void FreeNode(ChnListNodeRecord* node) noexcept;
// The bytes of copy room that a node of NewNode has behind its record (0 for
// a node of size 0), also after DropFront.
std::uint32_t CopyRoom(const ChnListNodeRecord& node) noexcept;
// Makes an unlinked node of CopyRoom at least size (size above 0) hold a new
// copy of the block, as NewNode would have made it.
void RefillNode(ChnListNodeRecord& node, const void* data, std::uint32_t size) noexcept;

// Unlinks the node and frees it together with its copy.
void Delete(ChnListRecord& list, ChnListNodeRecord* node) noexcept;

// Drops the first `count` bytes of an owned copy in place: the node then
// holds the rest (count is below the node's size). Allocates nothing.
void DropFront(ChnListNodeRecord& node, std::uint32_t count) noexcept;

}  // namespace q5::containers
