/* SPDX-License-Identifier: MIT */
// The chained list: a doubly linked list of byte blocks.
//
// A block stored with a size above 0 is copied; the node and its copy are one
// heap block, so an insertion either fully succeeds or changes nothing. A
// block stored with size 0 keeps the caller's pointer, which the list never
// reads, writes or frees.
#pragma once

#include <cstdint>

#include "q5util.h"

struct ChnListNodeRecord {
  void* pData;               // the owned copy (behind this record), or the caller's pointer
  std::uint32_t dwSize;      // size of the owned copy; 0 for a caller's pointer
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

// Insertion in two steps, for callers that copy outside their lock: NewNode
// makes an unlinked node holding a copy of the block (the pointer itself for
// size 0), or returns null when the heap is exhausted, recording nothing;
// LinkBefore links such a node in before `ref` (at the start when ref is null).
ChnListNodeRecord* NewNode(const void* data, std::uint32_t size) noexcept;
void LinkBefore(ChnListRecord& list, ChnListNodeRecord* ref, ChnListNodeRecord* node) noexcept;

// Unlinks the node and frees it together with its copy.
void Delete(ChnListRecord& list, ChnListNodeRecord* node) noexcept;
// Delete in two steps, for callers that free outside their lock: Unlink takes
// the node out of the list (its own links then mean nothing to the list),
// FreeNode releases it with its copy.
void Unlink(ChnListRecord& list, ChnListNodeRecord* node) noexcept;
void FreeNode(ChnListNodeRecord* node) noexcept;

// Drops the first `count` bytes of an owned copy in place: the node then
// holds the rest (count is below the node's size). Allocates nothing.
void DropFront(ChnListNodeRecord& node, std::uint32_t count) noexcept;

}  // namespace q5::containers
