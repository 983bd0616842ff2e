// SPDX-License-Identifier: MIT
// Sequences of chained-list operations decoded from the input, checked after
// every step against a std::list model: insertions before and after, at
// either end and at a chosen node, with copies and with caller pointers,
// deletions, changes of data, failed allocations, and walks both ways that
// compare every node's handle, size and bytes and the count.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <list>
#include <vector>

#include "frame/alloc.h"
#include "check.h"
#include "q5util.h"

namespace {

struct Entry {
  ChnListNode node;
  bool copied;                      // stored with a size above 0
  std::vector<unsigned char> bytes; // the stored copy
  const void* pointer;              // the caller's pointer, for size 0
};

using Model = std::list<Entry>;

// Caller pointers stored with size 0: the list must hand them back unchanged
// and never touch them (ASan reports any access to a freed or foreign block).
unsigned char gReferenced[4];

class Checker {
 public:
  Checker() : list_(ChnListCreate()) { Q5_CHECK(list_ != nullptr); }
  ~Checker() {
    ChnListDestroy(list_);
    q5::testing::FailNthAllocation(0);
  }

  void Step(FuzzedDataProvider& in) {
    const auto op = in.ConsumeIntegralInRange<int>(0, 9);
    switch (op) {
      case 0: case 1: case 2: case 3: Insert(in, op); break;
      case 4: case 5: Delete(in); break;
      case 6: Change(in); break;
      case 7: FailNextInsertion(in); break;
      case 8: NullArguments(); break;
      default: Walk(); break;
    }
    CheckCount();
  }

  void Walk() {
    // Forwards: every node, its links, size and bytes.
    ChnListNode prev = nullptr;
    ChnListNode n = ChnListFirst(list_);
    for (const Entry& e : model_) {
      Q5_CHECK(n == e.node);
      Q5_CHECK(ChnListPrevious(list_, n) == prev);
      Q5_CHECK(ChnListPrevious(nullptr, n) == prev);
      CheckNode(e);
      prev = n;
      n = ChnListNext(list_, n);
    }
    Q5_CHECK(n == nullptr);
    Q5_CHECK(ChnListLast(list_) == prev);
    // Backwards.
    n = ChnListLast(list_);
    for (auto it = model_.rbegin(); it != model_.rend(); ++it) {
      Q5_CHECK(n == it->node);
      n = ChnListPrevious(list_, n);
    }
    Q5_CHECK(n == nullptr);
    for (unsigned char b : gReferenced) Q5_CHECK(b == 0);
  }

 private:
  Model::iterator Pick(FuzzedDataProvider& in) {
    const auto k = in.ConsumeIntegralInRange<std::size_t>(0, model_.size() - 1);
    return std::next(model_.begin(), static_cast<std::ptrdiff_t>(k));
  }

  // 0: after the last (null node), 1: before the first (null node),
  // 2: after a chosen node, 3: before a chosen node.
  void Insert(FuzzedDataProvider& in, int op) {
    if (model_.size() >= 512) return;
    Entry e{nullptr, false, {}, nullptr};
    const auto size = in.ConsumeIntegralInRange<uint32_t>(0, 64);
    if (size > 0) {
      e.copied = true;
      e.bytes = in.ConsumeBytes<unsigned char>(size);
      e.bytes.resize(size, 0x5A);
    } else {
      // A caller pointer: one of ours, null, or any value the list must not follow.
      const auto kind = in.ConsumeIntegralInRange<int>(0, 2);
      e.pointer = kind == 0   ? static_cast<const void*>(&gReferenced[in.ConsumeIntegralInRange<int>(0, 3)])
                  : kind == 1 ? nullptr
                              : reinterpret_cast<const void*>(uintptr_t{0xDEAD0000});
    }
    // The caller's buffer is a block of exactly the size, freed after the call.
    unsigned char* source = nullptr;
    if (e.copied) {
      source = static_cast<unsigned char*>(std::malloc(size));
      std::memcpy(source, e.bytes.data(), size);
    }
    const void* data = e.copied ? source : e.pointer;

    Model::iterator at = model_.end();
    ChnListNode ref = nullptr;
    if (op >= 2 && !model_.empty()) {
      at = Pick(in);
      ref = at->node;
    }
    const bool after = op == 0 || op == 2;
    ChnListNode node = after ? ChnListAddAfter(list_, ref, data, size)
                             : ChnListAddBefore(list_, ref, data, size);
    std::free(source);

    if (failing_) {
      failing_ = false;
      const bool met = q5::testing::AllocationsMade() >= 1;
      q5::testing::FailNthAllocation(0);
      if (met) {
        Q5_CHECK(node == nullptr);
        Q5_CHECK(ChnListGetLastError(list_, nullptr, 0) == CHNLIST_MEMORY_ERROR);
        Walk();  // unchanged
        return;
      }
    }
    Q5_CHECK(node != nullptr);
    e.node = node;
    if (ref == nullptr) {
      at = after ? model_.end() : model_.begin();
    } else if (after) {
      ++at;
    }
    model_.insert(at, std::move(e));
  }

  void Delete(FuzzedDataProvider& in) {
    if (model_.empty()) return;
    auto at = Pick(in);
    Q5_CHECK(ChnListDel(list_, at->node) == 1);
    model_.erase(at);
  }

  void Change(FuzzedDataProvider& in) {
    if (model_.empty()) return;
    auto at = Pick(in);
    std::vector<unsigned char> bytes = in.ConsumeBytes<unsigned char>(at->bytes.size());
    bytes.resize(at->bytes.size(), 0xC3);
    // Exactly the node's size is read from the caller (exact-size block).
    unsigned char* source =
        static_cast<unsigned char*>(std::malloc(bytes.empty() ? 1 : bytes.size()));
    if (!bytes.empty()) std::memcpy(source, bytes.data(), bytes.size());
    Q5_CHECK(ChnListChangeData(list_, at->node, at->copied ? source : nullptr) == 1);
    std::free(source);
    if (at->copied) at->bytes = bytes;
    CheckNode(*at);
  }

  // The next insertion meets a failing allocation.
  void FailNextInsertion(FuzzedDataProvider&) {
    q5::testing::FailNthAllocation(1);
    failing_ = true;
  }

  // Null handles: documented results, and the status they record.
  void NullArguments() {
    if (failing_) return;  // keep the armed failure for the insertion
    Q5_CHECK(ChnListGetPtr(list_, nullptr) == nullptr);
    Q5_CHECK(ChnListGetLastError(list_, nullptr, 0) == CHNLIST_INVALID_PARAMETER);
    Q5_CHECK(ChnListGetSize(list_, nullptr) == 0);
    Q5_CHECK(ChnListDel(list_, nullptr) == 0);
    Q5_CHECK(ChnListChangeData(list_, nullptr, "x") == 0);
    Q5_CHECK(ChnListAddAfter(nullptr, nullptr, "x", 1) == nullptr);
    Q5_CHECK(ChnListAddBefore(nullptr, nullptr, "x", 1) == nullptr);
    Q5_CHECK(ChnListNext(list_, nullptr) == nullptr);
    Q5_CHECK(ChnListPrevious(list_, nullptr) == nullptr);
    char text[32];
    Q5_CHECK(ChnListGetLastError(list_, text, sizeof text) == CHNLIST_INVALID_PARAMETER);
    Q5_CHECK(std::strcmp(text, "Invalid parameter") == 0);
  }

  void CheckNode(const Entry& e) {
    const void* p = ChnListGetPtr(list_, e.node);
    Q5_CHECK(ChnListGetPtr(nullptr, e.node) == p);
    if (e.copied) {
      Q5_CHECK(ChnListGetSize(list_, e.node) == e.bytes.size());
      Q5_CHECK(p != nullptr && std::memcmp(p, e.bytes.data(), e.bytes.size()) == 0);
    } else {
      Q5_CHECK(ChnListGetSize(list_, e.node) == 0);
      Q5_CHECK(p == e.pointer);
    }
  }

  void CheckCount() { Q5_CHECK(ChnListGetCount(list_) == model_.size()); }

  ChnList list_;
  Model model_;
  bool failing_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  FuzzedDataProvider in(bytes, size);
  Checker checker;
  while (in.remaining_bytes() > 0) checker.Step(in);
  checker.Walk();
  return 0;
}
