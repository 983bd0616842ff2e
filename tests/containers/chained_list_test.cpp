// SPDX-License-Identifier: MIT
// The chained list through its exported functions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/faults.h"
#include "q5util.h"

namespace {

// Gives each test an empty list and helpers to fill and read it. Nodes are handles that the list
// owns: they are valid until they are deleted or the list is destroyed, so tests must not use them
// after that. Contents checks the links and the count each time it reads the list, which is why
// tests call it after changing the structure.
class ChainedList : public ::testing::Test {
 protected:
  void SetUp() override {
    list_ = ChnListCreate();
    ASSERT_NE(list_, nullptr);
  }
  void TearDown() override { ChnListDestroy(list_); }

  // With no reference node, AddAfter appends at the end. The text must not be empty: size 0 would
  // store the pointer to the caller's characters instead of a copy.
  ChnListNode Add(const std::string& text) {
    return ChnListAddAfter(list_, nullptr, text.data(), static_cast<uint32_t>(text.size()));
  }
  // The copy has no terminator, so its length has to come from the node. Only for nodes that hold
  // a copy; a reference node has size 0.
  std::string Text(ChnListNode node) {
    return std::string(static_cast<const char*>(ChnListGetPtr(list_, node)),
                       ChnListGetSize(list_, node));
  }
  // The list read forwards, after checking every link in both directions and
  // the count.
  std::vector<std::string> Contents() {
    std::vector<std::string> forward;
    ChnListNode prev = nullptr;
    for (ChnListNode n = ChnListFirst(list_); n != nullptr; n = ChnListNext(list_, n)) {
      // prev trails one node behind, so the first node must report null as its predecessor.
      EXPECT_EQ(ChnListPrevious(list_, n), prev);
      forward.push_back(Text(n));
      prev = n;
    }
    // prev is now the last node visited, or null if the list is empty, which is what ChnListLast
    // must return in either case.
    EXPECT_EQ(ChnListLast(list_), prev);
    std::vector<std::string> backward;
    for (ChnListNode n = ChnListLast(list_); n != nullptr; n = ChnListPrevious(list_, n)) {
      // Inserting at the front undoes the backward walk, so that both vectors should be equal.
      backward.insert(backward.begin(), Text(n));
    }
    EXPECT_EQ(forward, backward);
    EXPECT_EQ(ChnListGetCount(list_), forward.size());
    return forward;
  }
  // A null buffer of length 0 asks for the status alone, without its text.
  uint32_t LastError() { return ChnListGetLastError(list_, nullptr, 0); }

  ChnList list_ = nullptr;
};

using Strings = std::vector<std::string>;

TEST_F(ChainedList, NewListIsEmptyWithoutError) {
  EXPECT_EQ(ChnListFirst(list_), nullptr);
  EXPECT_EQ(ChnListLast(list_), nullptr);
  EXPECT_EQ(ChnListGetCount(list_), 0u);
  char text[16];
  EXPECT_EQ(ChnListGetLastError(list_, text, sizeof text), CHNLIST_NO_ERROR);
  EXPECT_STREQ(text, "No error");
}

TEST_F(ChainedList, FirstInsertionEitherWayMakesTheOnlyNode) {
  for (auto add : {&ChnListAddAfter, &ChnListAddBefore}) {
    for (uint32_t size : {3u, 0u}) {
      // A new list for each combination, since only the first insertion into an empty list has to
      // set both ends.
      ChnList list = ChnListCreate();
      int ref = 0;
      // Size 3 stores a copy of the text, size 0 just the address of ref.
      ChnListNode node = add(list, nullptr, size ? static_cast<const void*>("abc") : &ref, size);
      ASSERT_NE(node, nullptr);
      EXPECT_EQ(ChnListFirst(list), node);
      EXPECT_EQ(ChnListLast(list), node);
      EXPECT_EQ(ChnListNext(list, node), nullptr);
      EXPECT_EQ(ChnListPrevious(list, node), nullptr);
      EXPECT_EQ(ChnListGetCount(list), 1u);
      ChnListDestroy(list);
    }
  }
}

TEST_F(ChainedList, AppendKeepsCallOrderPrependReversesIt) {
  Add("a");
  Add("b");
  Add("c");
  EXPECT_EQ(Contents(), (Strings{"a", "b", "c"}));

  ChnList other = ChnListCreate();
  // Without a reference node AddBefore puts each item in front of the first: a, then ba, then cba.
  for (const char* s : {"a", "b", "c"}) ChnListAddBefore(other, nullptr, s, 1);
  std::string order;
  for (ChnListNode n = ChnListFirst(other); n; n = ChnListNext(other, n)) {
    order += *static_cast<const char*>(ChnListGetPtr(other, n));
  }
  EXPECT_EQ(order, "cba");
  ChnListDestroy(other);
}

TEST_F(ChainedList, InsertionAtEndsAndInTheMiddle) {
  ChnListNode a = Add("a");
  ChnListNode c = Add("c");
  // The list grows from a c to a c d, 0 a c d, 0 a b c d and finally 0 a b B c d. Each step checks
  // the ends or neighbours that the insertion touches.
  ChnListNode last = ChnListAddAfter(list_, c, "d", 1);  // after the last node
  EXPECT_EQ(ChnListLast(list_), last);
  ChnListNode first = ChnListAddBefore(list_, a, "0", 1);  // before the first node
  EXPECT_EQ(ChnListFirst(list_), first);
  ChnListNode b = ChnListAddAfter(list_, a, "b", 1);  // middle: neither end moves
  EXPECT_EQ(ChnListFirst(list_), first);
  EXPECT_EQ(ChnListLast(list_), last);
  EXPECT_EQ(ChnListPrevious(list_, b), a);
  EXPECT_EQ(ChnListNext(list_, b), c);
  ChnListNode bb = ChnListAddBefore(list_, c, "B", 1);  // middle, the other way
  EXPECT_EQ(ChnListPrevious(list_, bb), b);
  EXPECT_EQ(ChnListNext(list_, bb), c);
  EXPECT_EQ(Contents(), (Strings{"0", "a", "b", "B", "c", "d"}));
}

TEST_F(ChainedList, CopyIsIndependentOfTheCallersBuffer) {
  char buffer[] = "hello";
  ChnListNode node = ChnListAddAfter(list_, nullptr, buffer, 5);
  // Changes the source after the insertion; a node that had kept the pointer would now read
  // "XXXXX".
  std::memcpy(buffer, "XXXXX", 5);
  EXPECT_EQ(Text(node), "hello");
  EXPECT_NE(ChnListGetPtr(list_, node), static_cast<void*>(buffer));
}

TEST_F(ChainedList, SizeZeroKeepsTheCallersPointer) {
  int* owned = new int(42);
  ChnListNode node = ChnListAddAfter(list_, nullptr, owned, 0);
  EXPECT_EQ(ChnListGetPtr(list_, node), owned);
  EXPECT_EQ(ChnListGetSize(list_, node), 0u);
  // The node's size decides how much is copied, so this succeeds with zero bytes and does not
  // replace the stored pointer.
  EXPECT_EQ(ChnListChangeData(list_, node, "zz"), 1);  // nothing copied
  EXPECT_EQ(ChnListGetPtr(list_, node), owned);
  // Deleting the node frees the node only; what it refers to remains the caller's to free.
  EXPECT_EQ(ChnListDel(list_, node), 1);
  EXPECT_EQ(*owned, 42);  // untouched and still allocated
  delete owned;

  // A null pointer is valid data when the size is 0. A null from ChnListGetPtr can therefore also
  // mean a node that holds null, not just a failed call.
  ChnListNode null_ref = ChnListAddBefore(list_, nullptr, nullptr, 0);
  ASSERT_NE(null_ref, nullptr);
  EXPECT_EQ(ChnListGetPtr(list_, null_ref), nullptr);
}

TEST_F(ChainedList, DeletionAtEveryPosition) {
  ChnListNode a = Add("a");
  ChnListNode b = Add("b");
  ChnListNode c = Add("c");
  ChnListNode d = Add("d");
  // The order reaches each case of relinking: a b c d becomes a c d, then c d, then c, then empty.
  // The last deletion has to clear both ends.
  EXPECT_EQ(ChnListDel(list_, b), 1);  // middle
  EXPECT_EQ(Contents(), (Strings{"a", "c", "d"}));
  EXPECT_EQ(ChnListDel(list_, a), 1);  // first
  EXPECT_EQ(ChnListFirst(list_), c);
  EXPECT_EQ(ChnListDel(list_, d), 1);  // last
  EXPECT_EQ(ChnListLast(list_), c);
  EXPECT_EQ(Contents(), (Strings{"c"}));
  EXPECT_EQ(ChnListDel(list_, c), 1);  // only
  EXPECT_EQ(ChnListFirst(list_), nullptr);
  EXPECT_EQ(ChnListLast(list_), nullptr);
  EXPECT_EQ(ChnListGetCount(list_), 0u);
  // Successful deletions, even the one that empties the list, record no status.
  EXPECT_EQ(LastError(), CHNLIST_NO_ERROR);
}

TEST_F(ChainedList, ChangeDataCopiesExactlyTheNodesSize) {
  ChnListNode node = ChnListAddAfter(list_, nullptr, "0123456789", 10);
  // The size is fixed at insertion: 10 of these 13 characters are copied and the node does not
  // grow. A source must therefore hold at least as many bytes as the node.
  const char replacement[] = "abcdefghijXYZ";  // longer than the node
  EXPECT_EQ(ChnListChangeData(list_, node, replacement), 1);
  EXPECT_EQ(Text(node), "abcdefghij");
  EXPECT_EQ(ChnListGetSize(list_, node), 10u);
}

TEST_F(ChainedList, NullArgumentsGiveTheirResultAndStatus) {
  ChnListNode node = Add("abc");
  // Each call with a null node records CHNLIST_INVALID_PARAMETER in the list.
  EXPECT_EQ(ChnListGetPtr(list_, nullptr), nullptr);
  EXPECT_EQ(LastError(), CHNLIST_INVALID_PARAMETER);
  // The status stays until another failure replaces it, so each call gets a new list; on a used
  // one, the earlier status would hide a call that recorded nothing.
  ChnList fresh = ChnListCreate();
  EXPECT_EQ(ChnListGetSize(fresh, nullptr), 0u);
  EXPECT_EQ(ChnListGetLastError(fresh, nullptr, 0), CHNLIST_INVALID_PARAMETER);
  ChnListDestroy(fresh);
  fresh = ChnListCreate();
  EXPECT_EQ(ChnListChangeData(fresh, nullptr, "x"), 0);
  EXPECT_EQ(ChnListGetLastError(fresh, nullptr, 0), CHNLIST_INVALID_PARAMETER);
  ChnListDestroy(fresh);
  fresh = ChnListCreate();
  EXPECT_EQ(ChnListDel(fresh, nullptr), 0);
  EXPECT_EQ(ChnListGetLastError(fresh, nullptr, 0), CHNLIST_INVALID_PARAMETER);
  ChnListDestroy(fresh);

  // A null list: results without any effect.
  EXPECT_EQ(ChnListFirst(nullptr), nullptr);
  EXPECT_EQ(ChnListLast(nullptr), nullptr);
  EXPECT_EQ(ChnListGetCount(nullptr), 0u);
  EXPECT_EQ(ChnListAddAfter(nullptr, nullptr, "x", 1), nullptr);
  EXPECT_EQ(ChnListAddBefore(nullptr, nullptr, "x", 1), nullptr);
  // The node is a real one from list_, so a deletion that went ahead without a list would show in
  // the text and count checked below.
  EXPECT_EQ(ChnListDel(nullptr, node), 0);
  EXPECT_EQ(ChnListChangeData(nullptr, node, "xyz"), 0);
  EXPECT_EQ(Text(node), "abc");  // not copied without a list
  EXPECT_EQ(ChnListGetCount(list_), 1u);
  ChnListDestroy(nullptr);

  // Navigation and reading need no list handle.
  ChnListNode second = Add("def");
  // Reading depends on the node alone, while the calls above that change something refuse to work
  // without a list.
  EXPECT_EQ(ChnListNext(nullptr, node), second);
  EXPECT_EQ(ChnListPrevious(nullptr, second), node);
  EXPECT_EQ(ChnListGetPtr(nullptr, second), ChnListGetPtr(list_, second));
  EXPECT_EQ(ChnListGetSize(nullptr, second), 3u);
  EXPECT_EQ(ChnListNext(list_, nullptr), nullptr);
  EXPECT_EQ(ChnListPrevious(list_, nullptr), nullptr);
  EXPECT_EQ(ChnListGetPtr(nullptr, nullptr), nullptr);
  EXPECT_EQ(ChnListGetSize(nullptr, nullptr), 0u);
}

TEST_F(ChainedList, NullDataWithASizeIsRefused) {
  Add("a");
  EXPECT_EQ(ChnListAddAfter(list_, nullptr, nullptr, 4), nullptr);
  EXPECT_EQ(LastError(), CHNLIST_INVALID_PARAMETER);
  // A second list, because list_ already holds this status from the call above.
  ChnList other = ChnListCreate();
  EXPECT_EQ(ChnListAddBefore(other, nullptr, nullptr, 1), nullptr);
  EXPECT_EQ(ChnListGetLastError(other, nullptr, 0), CHNLIST_INVALID_PARAMETER);
  ChnListDestroy(other);
  ChnListNode node = ChnListFirst(list_);
  // Here the status would prove nothing new, so the test looks at the result and at the node's
  // unchanged text.
  EXPECT_EQ(ChnListChangeData(list_, node, nullptr), 0);
  EXPECT_EQ(Text(node), "a");
  EXPECT_EQ(Contents(), (Strings{"a"}));
}

TEST_F(ChainedList, StatusNamesTheLastFailureUntilTheNextOne) {
  // One failure, then five insertions and a deletion that succeed: none of them resets the status.
  ChnListGetPtr(list_, nullptr);
  for (int i = 0; i < 5; ++i) Add("ok");
  ChnListDel(list_, ChnListFirst(list_));
  char text[32];
  EXPECT_EQ(ChnListGetLastError(list_, text, sizeof text), CHNLIST_INVALID_PARAMETER);
  EXPECT_STREQ(text, "Invalid parameter");
  // Reading the status does not clear it either, so a second read gives the same value.
  EXPECT_EQ(ChnListGetLastError(list_, text, sizeof text), CHNLIST_INVALID_PARAMETER);
}

TEST(ChainedListStatus, RetrievalCutsToTheBufferAndHandlesNullList) {
  char text[8];
  // The fill shows how far each call writes, so it is renewed before the next one.
  std::memset(text, 'x', sizeof text);
  EXPECT_EQ(ChnListGetLastError(nullptr, text, 4), CHNLIST_INVALID_PARAMETER);
  // A length of 4 leaves room for three characters and the terminator; the fifth byte must still
  // be the fill. The explicit size is needed because the expected text contains a zero byte.
  EXPECT_EQ(std::string(text, 5), std::string("Inv\0x", 5));
  std::memset(text, 'x', sizeof text);
  EXPECT_EQ(ChnListGetLastError(nullptr, text, 1), CHNLIST_INVALID_PARAMETER);
  // With room for one byte, only the terminator is written.
  EXPECT_EQ(std::string(text, 2), std::string("\0x", 2));
  std::memset(text, 'x', sizeof text);
  EXPECT_EQ(ChnListGetLastError(nullptr, text, 0), CHNLIST_INVALID_PARAMETER);
  // With length 0 not even a terminator may be written.
  EXPECT_EQ(text[0], 'x');
  EXPECT_EQ(ChnListGetLastError(nullptr, nullptr, 8), CHNLIST_INVALID_PARAMETER);
}

TEST(ChainedListStatus, DestroyReleasesNodesOfEveryKind) {
  // Under the leak checker: every owned copy and node is freed.
  for (int length : {0, 1, 100}) {
    ChnList list = ChnListCreate();
    int ref = 0;
    for (int i = 0; i < length; ++i) {
      // Sizes run from 1 to 50 bytes. The string dies at the end of each pass, so the nodes must
      // own their copies.
      std::string text(static_cast<size_t>(i % 50 + 1), 'a');
      if (i % 3 == 0) {
        // Every third node refers to a local variable, which destroying the list must not try to
        // free. Of 100 nodes, 34 are such references and 66 are copies.
        ChnListAddBefore(list, nullptr, &ref, 0);
      } else {
        ChnListAddAfter(list, nullptr, text.data(), static_cast<uint32_t>(text.size()));
      }
    }
    EXPECT_EQ(ChnListGetCount(list), static_cast<uint32_t>(length));
    ChnListDestroy(list);
  }
}

TEST(ChainedListFaults, CreateFailsCleanly) {
  q5test::FaultScope faults;
  const unsigned sites = q5test::SweepAllocationFailures([](unsigned n) {
    ChnList list = ChnListCreate();
    // The body runs with and without a failure, so the expected result depends on whether this
    // run's allocation was refused.
    EXPECT_EQ(list == nullptr, q5test::AllocationFailed(n));
    // After a failed creation this gets null, which it accepts.
    ChnListDestroy(list);
  });
  EXPECT_EQ(sites, 1u);
}

// Every insertion is one allocation; when it fails the insertion returns null,
// records CHNLIST_MEMORY_ERROR and leaves count and links as they were.
TEST(ChainedListFaults, FailedInsertionLeavesTheListUnchanged) {
  q5test::FaultScope faults;
  int ref = 0;
  struct Case {
    const char* name;
    // Both insertion functions share this signature, so one loop can drive them all.
    ChnListNode (*add)(ChnList, ChnListNode, const void*, uint32_t);
    const void* data;
    uint32_t size;
  };
  const Case cases[] = {{"after, copy", &ChnListAddAfter, "b", 1},
                        {"before, copy", &ChnListAddBefore, "b", 1},
                        {"after, reference", &ChnListAddAfter, &ref, 0},
                        {"before, reference", &ChnListAddBefore, &ref, 0}};
  for (const Case& c : cases) {
    for (bool at_end : {false, true}) {
      ChnList list = ChnListCreate();
      ChnListNode a = ChnListAddAfter(list, nullptr, "a", 1);
      ChnListNode z = ChnListAddAfter(list, nullptr, "z", 1);
      // With a null node, AddAfter aims behind z and AddBefore ahead of a. With a as reference,
      // they aim between the two nodes and ahead of a.
      ChnListNode ref_node = at_end ? nullptr : a;
      const unsigned sites = q5test::SweepAllocationFailures([&](unsigned n) {
        ChnListNode node = c.add(list, ref_node, c.data, c.size);
        if (q5test::AllocationFailed(n)) {
          EXPECT_EQ(node, nullptr) << c.name;
        } else {
          ASSERT_NE(node, nullptr) << c.name;
          // A successful run removes its node again, so each run starts from a and z alone and the
          // checks after the sweep hold.
          ChnListDel(list, node);
        }
      });
      // Node and copied data come from a single allocation; a separate one for the data would
      // raise this count and need its own cleanup on failure.
      EXPECT_EQ(sites, 1u) << c.name;
      EXPECT_EQ(ChnListGetCount(list), 2u) << c.name;
      EXPECT_EQ(ChnListFirst(list), a) << c.name;
      EXPECT_EQ(ChnListLast(list), z) << c.name;
      EXPECT_EQ(ChnListNext(list, a), z) << c.name;
      EXPECT_EQ(ChnListPrevious(list, z), a) << c.name;
      // The status of the refused insertion outlasts the later insertion and deletion that
      // succeeded.
      EXPECT_EQ(ChnListGetLastError(list, nullptr, 0), CHNLIST_MEMORY_ERROR) << c.name;
      ChnListDestroy(list);
    }
  }
}

}  // namespace
