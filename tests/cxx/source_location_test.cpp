// SPDX-License-Identifier: MIT
// q5::source_location names the caller's line and file, with the standard
// library's type or without it.
#include <gtest/gtest.h>

#include <string_view>

#include "q5util.hpp"

namespace {

q5::source_location CalledFrom(q5::source_location where = q5::source_location::current()) {
  return where;
}

TEST(SourceLocationTest, CurrentNamesItsOwnLine) {
  const q5::source_location here = q5::source_location::current();
  EXPECT_EQ(here.line(), static_cast<unsigned>(__LINE__ - 1));
  EXPECT_TRUE(std::string_view(here.file_name()).ends_with("source_location_test.cpp"))
      << here.file_name();
}

TEST(SourceLocationTest, AsDefaultArgumentNamesTheCallersLine) {
  const unsigned line = __LINE__ + 1;
  const q5::source_location caller = CalledFrom();
  EXPECT_EQ(caller.line(), line);
  EXPECT_TRUE(std::string_view(caller.file_name()).ends_with("source_location_test.cpp"));
}

}  // namespace
