// SPDX-License-Identifier: MIT
// q5::chained_list and q5::result over the C chained list.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <type_traits>
#include <vector>

#include "q5util.hpp"
#include "support/faults.h"

namespace {

using Strings = std::vector<std::string>;

// Walks the list in both directions and compares the results, so a node linked correctly one way
// but not the other shows up as a failure. The size must agree as well. These are EXPECT checks,
// so the forward texts are returned even after a mismatch.
Strings Contents(const q5::chained_list& list) {
  Strings forward;
  for (const auto& node : list) forward.emplace_back(node.text());
  Strings backward;
  // The step back comes before the access because end() refers to no node. For an empty list
  // begin() equals end() and the body does not run.
  for (auto it = list.end(); it != list.begin();) {
    --it;
    backward.emplace_back(it->text());
  }
  std::reverse(backward.begin(), backward.end());
  EXPECT_EQ(forward, backward);
  EXPECT_EQ(list.size(), forward.size());
  return forward;
}

// A list is the single owner of its handle, so it can be moved but not copied; a copy would leave
// two objects destroying the same handle.
static_assert(!std::is_copy_constructible_v<q5::chained_list>);
static_assert(!std::is_copy_assignable_v<q5::chained_list>);
static_assert(std::is_nothrow_move_constructible_v<q5::chained_list>);
static_assert(std::is_nothrow_move_assignable_v<q5::chained_list>);
static_assert(std::bidirectional_iterator<q5::chained_list::iterator>);

// The order grows from b to b d, then a b d, a b c d and finally a a2 b c d. The node returned for
// "b" is used as the position after other insertions, so inserting must not invalidate it.
TEST(CxxChainedList, InsertsAtBothEndsAndBesideNodes) {
  q5::chained_list list;
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.begin(), list.end());
  auto b = list.push_back("b");
  ASSERT_TRUE(b);
  ASSERT_TRUE(list.push_back("d"));
  ASSERT_TRUE(list.push_front("a"));
  ASSERT_TRUE(list.insert_after(*b, "c"));
  ASSERT_TRUE(list.insert_before(*b, std::string("a2")));
  EXPECT_EQ(Contents(list), (Strings{"a", "a2", "b", "c", "d"}));
  EXPECT_EQ(list.front().text(), "a");
  EXPECT_EQ(list.back().text(), "d");
  EXPECT_EQ(b->next().text(), "c");
  EXPECT_EQ(b->previous().text(), "a2");
  EXPECT_EQ(list.last_error(), q5::list_status::no_error);
}

TEST(CxxChainedList, CopiesSpansAndKeepsReferences) {
  q5::chained_list list;
  // A zero byte comes first so that a copy which stopped at a terminator would be noticed.
  std::vector<std::byte> bytes{std::byte{0}, std::byte{0xFF}, std::byte{0x1A}};
  auto copy = list.push_back(bytes);
  ASSERT_TRUE(copy);
  // Changing the source after the insertion proves that the node has its own bytes: it must still
  // hold 0, not 7.
  bytes[0] = std::byte{7};
  EXPECT_EQ(copy->size(), 3u);
  EXPECT_FALSE(copy->is_reference());
  EXPECT_EQ(copy->bytes()[0], std::byte{0});
  EXPECT_NE(copy->pointer(), static_cast<void*>(bytes.data()));

  int mine = 42;
  // An empty position is accepted by the insert calls, and inserting before it puts the node at
  // the front. A reference node keeps just the pointer, even a null one, and has no bytes to show.
  // Erasing it leaves the caller's variable as it was.
  auto ref = list.insert_after_ref({}, &mine);
  ASSERT_TRUE(ref);
  EXPECT_TRUE(ref->is_reference());
  EXPECT_EQ(ref->pointer(), &mine);
  EXPECT_TRUE(ref->bytes().empty());
  auto front_ref = list.insert_before_ref({}, nullptr);
  ASSERT_TRUE(front_ref);
  EXPECT_EQ(list.front(), *front_ref);
  EXPECT_TRUE(list.erase(*ref));
  EXPECT_EQ(mine, 42);
}

TEST(CxxChainedList, AssignOverwritesInPlaceOnlyWithTheNodesSize) {
  q5::chained_list list;
  auto node = list.push_back("0123456789");
  ASSERT_TRUE(node);
  EXPECT_TRUE(list.assign(*node, "abcdefghij"));
  EXPECT_EQ(node->text(), "abcdefghij");
  // A block of another length would be read past its end or cut: refused.
  for (std::string_view wrong : {"short", "much longer than ten"}) {
    // The node holds 10 bytes, while the two texts have 5 and 20. A refusal must also leave the
    // old content whole, which is checked after each attempt.
    auto r = list.assign(*node, wrong);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), q5::list_status::invalid_parameter);
    EXPECT_EQ(node->text(), "abcdefghij");
  }
}

TEST(CxxChainedList, FailuresCarryTheListsStatusAndText) {
  q5::chained_list list;
  // Unlike the insert calls, erase needs a real node, so an empty position is an easy way to cause
  // an error.
  auto r = list.erase({});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), q5::list_status::invalid_parameter);
  EXPECT_THROW(r.value(), q5::bad_result_access<q5::list_status>);
  EXPECT_EQ(list.last_error(), q5::list_status::invalid_parameter);
  EXPECT_EQ(list.last_error_text(), "Invalid parameter");
  EXPECT_EQ(list.last_error_text(), q5::to_string(list.last_error()));
  // The status stays after successful calls.
  ASSERT_TRUE(list.push_back("x"));
  // Since an old error outlives later successes, the outcome of a call has to be read from its own
  // result and not from last_error().
  EXPECT_EQ(list.last_error(), q5::list_status::invalid_parameter);
}

TEST(CxxChainedList, MemoryFailureOfANodeIsReportedAsMemoryError) {
  q5test::FaultScope faults;
  q5::chained_list list;
  // Set only after the list exists, so that the allocation that fails belongs to push_back and not
  // to the creation of the list. The list must stay empty afterwards, with no half-made node
  // linked in.
  q5::testing::FailNthAllocation(1);
  auto r = list.push_back("abc");
  q5::testing::FailNthAllocation(0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), q5::list_status::memory_error);
  EXPECT_EQ(list.last_error_text(), "Memory allocation error");
  EXPECT_TRUE(list.empty());
}

// The constructor has no result to return and so throws, while make() reports the same failure as
// a result without a value. The last call shows that creation works again once the failure is
// switched off with 0.
TEST(CxxChainedList, CreationFailureThrowsOrGivesNoList) {
  q5test::FaultScope faults;
  q5::testing::FailNthAllocation(1);
  EXPECT_THROW(q5::chained_list(), std::bad_alloc);
  q5::testing::FailNthAllocation(1);
  EXPECT_FALSE(q5::chained_list::make().has_value());
  q5::testing::FailNthAllocation(0);
  EXPECT_TRUE(q5::chained_list::make().has_value());
}

TEST(CxxChainedList, MovesTransferTheHandleAndLeaveAnEmptyList) {
  q5::chained_list a;
  ASSERT_TRUE(a.push_back("one"));
  // Remembered before the move, so that the same handle can be followed through b, c and adopted.
  const ChnList handle = a.get();
  q5::chained_list b(std::move(a));
  EXPECT_EQ(b.get(), handle);
  EXPECT_EQ(Contents(b), Strings{"one"});

  // The moved-from list has no handle and behaves like the C null handle.
  EXPECT_FALSE(a);  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(a.size(), 0u);
  EXPECT_EQ(a.begin(), a.end());
  auto r = a.push_back("x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), q5::list_status::invalid_parameter);
  EXPECT_EQ(a.last_error(), q5::list_status::invalid_parameter);

  // Move assignment destroys the target's own list (the sanitizer build
  // catches a leak or a double release).
  q5::chained_list c;
  ASSERT_TRUE(c.push_back("two"));
  c = std::move(b);
  EXPECT_EQ(c.get(), handle);
  EXPECT_FALSE(b);  // NOLINT(bugprone-use-after-move)
  // The list is moved onto itself through a reference. An assignment that destroyed its own list
  // before taking the other's handle would lose the content here.
  auto& self = c;
  c = std::move(self);
  EXPECT_EQ(c.get(), handle);

  // After release() the list no longer owns the handle, so it must be given to a new owner or
  // destroyed by hand. Here adopted takes it over, and the node "one" is still there.
  ChnList released = c.release();
  EXPECT_FALSE(c);
  q5::chained_list adopted(released);
  EXPECT_EQ(Contents(adopted), Strings{"one"});
}

TEST(CxxResult, HoldsAValueOrAnError) {
  q5::result<int, q5::list_status> ok = 5;
  EXPECT_TRUE(ok.has_value());
  EXPECT_EQ(*ok, 5);
  EXPECT_EQ(ok.value_or(9), 5);
  q5::result<int, q5::list_status> bad = q5::unexpected(q5::list_status::memory_error);
  EXPECT_FALSE(bad);
  EXPECT_EQ(bad.value_or(9), 9);
  EXPECT_EQ(bad.error(), q5::list_status::memory_error);
  // Written as try and catch because the error carried by the exception is checked too, not just
  // its type.
  try {
    (void)bad.value();
    FAIL() << "value() of an error must throw";
  } catch (const q5::bad_result_access<q5::list_status>& e) {
    EXPECT_EQ(e.error(), q5::list_status::memory_error);
  }
  // Value and error of the same type stay apart.
  q5::result<uint32_t, uint32_t> same = q5::unexpected(7u);
  EXPECT_FALSE(same);
  EXPECT_EQ(same.error(), 7u);
  // With no value to hold, a default-constructed result<void> counts as success.
  q5::result<void, int> done;
  EXPECT_NO_THROW(done.value());
  q5::result<void, int> failed = q5::unexpected(3);
  EXPECT_THROW(failed.value(), q5::bad_result_access<int>);
}

}  // namespace
