// SPDX-License-Identifier: MIT
// q5::log_sequence: a block's bit string written to a log in lines of 60.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "q5util.hpp"
#include "support/temp_dir.h"

namespace {

TEST(CxxLogSequence, WritesTheBitStringInLinesOfSixty) {
  q5test::TempDir dir;
  const std::string path = dir / "seq.log";
  q5::log_file log(path, {.app = "", .timeout_ms = 1000, .flags = q5::log_flags::to_file,
                          .time_stamp = false});
  const std::vector<std::byte> block(8, std::byte{0xA5});
  ASSERT_TRUE(q5::log_sequence(log, block));
  std::string bits;
  for (int i = 0; i < 8; ++i) bits += "10100101";
  EXPECT_EQ(q5test::ReadFile(path), bits.substr(0, 60) + "\r\n" + bits.substr(60) + "\r\n");

  const auto empty = q5::log_sequence(log, std::span<const std::byte>());
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), q5::sequence_status::invalid_parameter);
  // Without a log the block is rendered and nothing is written anywhere.
  EXPECT_TRUE(q5::log_sequence(q5::log_ref(), block));
}

}  // namespace
