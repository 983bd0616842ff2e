// SPDX-License-Identifier: MIT
// Pseudo-random sequences, randomizing and bit strings through q5util.hpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "q5util.hpp"

namespace {

// Checks the sequence generator, the randomizer that XORs a block with a sequence, and the
// rendering of bytes as bits. CSequence calls the C functions directly and gives the reference
// that the C++ wrapper must match. The randomizing cases take their sequences from
// q5::make_sequence and rely on XOR undoing itself when applied twice.
std::vector<std::byte> CSequence(uint32_t length) {
  std::vector<std::byte> out(PseudoRandomGetSequenceLength(length));
  uint32_t written = 0;
  EXPECT_EQ(PseudoRandomGenSequence(length, reinterpret_cast<unsigned char*>(out.data()),
                                    static_cast<uint32_t>(out.size()), &written),
            PSEUDORANDOM_NO_ERROR);
  return out;
}

TEST(CxxSequence, GeneratesTheLibrarysSequenceOrItsStatus) {
  for (uint32_t length : {5u, 9u, 20u}) {
    const auto made = q5::make_sequence(length);
    ASSERT_TRUE(made) << length;
    EXPECT_EQ(*made, CSequence(length)) << length;
  }
  // Register length 5 gives 2^5 = 32 bits, or 4 bytes, so the upper half of this buffer shows any
  // overrun. Length 6 needs 8 bytes, which is why 7 are refused below.
  std::vector<std::byte> buffer(8, std::byte{0xAA});
  auto written = q5::generate_sequence(5, buffer);
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, 4u);
  EXPECT_EQ(buffer[4], std::byte{0xAA});  // beyond the sequence: untouched
  EXPECT_EQ(q5::generate_sequence(6, std::span(buffer).first(7)).error(),
            q5::sequence_status::buffer_too_small);
  // The range the layer names is the one the library accepts.
  EXPECT_TRUE(q5::make_sequence(q5::min_register_length));
  EXPECT_TRUE(q5::make_sequence(q5::max_register_length));
  for (uint32_t bad : {q5::min_register_length - 1, q5::max_register_length + 1}) {
    EXPECT_EQ(q5::make_sequence(bad).error(), q5::sequence_status::invalid_parameter) << bad;
  }
  // Literal bounds pin the accepted range to 5 through 20; the loop above would simply follow the
  // constants if they moved.
  for (uint32_t bad : {4u, 21u}) {
    const auto made = q5::make_sequence(bad);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), q5::sequence_status::invalid_parameter);
  }
  // The two conversions are inverses: 131072 bytes are 2^20 bits, hence register length 20.
  EXPECT_EQ(q5::shift_register_length(131072), 20);
  EXPECT_EQ(q5::sequence_length(20), 131072u);
}

TEST(CxxRandomize, WithASequenceRoundTripsAndChecksLengths) {
  // Length 6 gives 8 bytes, exactly enough for the 8 characters of the text.
  const auto sequence = *q5::make_sequence(6);
  std::string text = "eight ch";
  const std::string before = text;
  // The block is a view of the text's own storage, so each change shows up in text.
  auto block = std::as_writable_bytes(std::span<char>(text));
  ASSERT_TRUE(q5::randomize(block, sequence));
  EXPECT_NE(text, before);
  for (std::size_t i = 0; i < block.size(); ++i) {
    EXPECT_EQ(block[i], static_cast<std::byte>(before[i]) ^ sequence[i]);
  }
  ASSERT_TRUE(q5::unrandomize(block, sequence));
  EXPECT_EQ(text, before);
  // One byte too few must be refused before anything is changed, as the last check confirms.
  const auto too_short = q5::randomize(block, std::span(sequence).first(7));
  ASSERT_FALSE(too_short);
  EXPECT_EQ(too_short.error(), q5::sequence_status::sequence_too_short);
  EXPECT_EQ(text, before);
}

TEST(CxxRandomize, OneCallFormPicksTheSequenceByLength) {
  // XOR with zeros leaves the sequence itself in the block, which reveals the one chosen. Five
  // bytes don't fit the 4 of length 5, so length 6 is picked and its first 5 bytes are used.
  std::vector<std::byte> zeros(5);
  ASSERT_TRUE(q5::randomize(zeros));
  const auto six = *q5::make_sequence(6);
  EXPECT_TRUE(std::equal(zeros.begin(), zeros.end(), six.begin()));
  ASSERT_TRUE(q5::unrandomize(zeros));
  EXPECT_EQ(zeros, std::vector<std::byte>(5));
  EXPECT_EQ(q5::longest_randomized_block(), 131072u);
  std::vector<std::byte> longest(131072);
  EXPECT_TRUE(q5::randomize(longest));
  // One byte beyond the longest sequence; a partly randomized block would no longer be all ones.
  std::vector<std::byte> too_long(131073, std::byte{1});
  EXPECT_FALSE(q5::randomize(too_long));
  EXPECT_EQ(too_long, std::vector<std::byte>(131073, std::byte{1}));
}

TEST(CxxBitString, BytesAndBlocks) {
  EXPECT_EQ(q5::bit_string(static_cast<unsigned char>(0x80)), "10000000");
  EXPECT_EQ(q5::bit_string("\x01\xFF"), "0000000111111111");
  EXPECT_EQ(q5::bit_string(std::string_view()), "");
  // The ninth character proves that exactly eight digits are written, with no terminator after
  // them.
  std::array<char, 9> text;
  text.fill('#');
  EXPECT_TRUE(q5::bit_string(0x05, text));
  EXPECT_EQ(std::string(text.data(), 9), "00000101#");
  EXPECT_FALSE(q5::bit_string(0x05, std::span(text).first(7)));
}

}  // namespace
