// SPDX-License-Identifier: MIT
// The one table of codes and texts in q5util.h against everything that shows
// a text: the library's lookups, q5::to_string, and the header's own
// documentation of each constant.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <string_view>

#include "containers/status_texts.h"
#include "q5util.hpp"

namespace {

// Compares the status texts of six code families across the header's table macros, q5::to_string,
// the C lookups for lists and FIFOs, and the header's own comments. The macros expand into Entry
// rows, and DocumentedText searches kHeader, the header's text held as a string, for the quoted
// text of each constant. Further cases fetch texts through real list and FIFO errors, pin the lock
// codes and probe values outside the tables.
constexpr std::string_view kHeader =
#include "q5util_h_text.inc"
    ;

// The text that the doc comment right above "#define <name>" quotes after
// "Text:"; empty when there is none.
std::string DocumentedText(const std::string& name) {
  // The match results point into this string, so it must be a named copy that lives as long as
  // they are used.
  const std::string header(kHeader);
  // The newline ties the match to the start of a line, and the trailing space class stops a name
  // from matching a longer one that begins with it: FIFO_FULL would not match FIFO_FULL_X.
  const std::regex define("\\n#define " + name + "\\s");
  std::smatch at;
  if (!std::regex_search(header, at, define)) return "";
  const auto end = static_cast<std::size_t>(at.position(0));
  // Searches back for the nearest comment opening, then forward for its end. An end beyond the
  // define means the define lies inside that comment, so it documents nothing.
  const std::size_t open = header.rfind("/**", end);
  const std::size_t close = header.find("*/", open);
  if (open == std::string::npos || close == std::string::npos || close > end) return "";
  const std::string comment = header.substr(open, close - open);
  std::smatch text;
  // The capture stops at the next double quote, so a documented text can't contain one.
  if (!std::regex_search(comment, text, std::regex("Text: \"([^\"]*)\""))) return "";
  return text[1];
}

// One row per constant. text comes from the table macro and is the value the other texts are
// compared with.
struct Entry {
  const char* constant;
  std::string_view text;
  std::string_view to_string;
  const char* library;  // the library's own text; null where it keeps none
};

// #constant keeps the macro's name as a string, which DocumentedText needs, while the plain use
// passes its numeric value to the library lookup.
#define Q5_LIST_ENTRY(constant, name, text) \
  {#constant, text, q5::to_string(q5::list_status::name), q5::containers::ChnListStatusText(constant)},
#define Q5_FIFO_ENTRY(constant, name, text) \
  {#constant, text, q5::to_string(q5::fifo_status::name), q5::containers::FifoStatusText(constant)},
#define Q5_HAMMING_ENTRY(constant, name, text) \
  {#constant, text, q5::to_string(q5::hamming_result::name), nullptr},
#define Q5_SEQUENCE_ENTRY(constant, name, text) \
  {#constant, text, q5::to_string(q5::sequence_status::name), nullptr},
#define Q5_DIR_ENTRY(constant, name, text) \
  {#constant, text, q5::to_string(q5::dir_status::name), nullptr},
#define Q5_LOCK_ENTRY(constant, name, text) \
  {#constant, text, q5::to_string(q5::lock_wait::name), nullptr},

TEST(StatusTable, TextsOfTheLibraryToStringAndDocumentationAgree) {
  const Entry entries[] = {
      Q5UTIL_CHNLIST_STATUS_MAP(Q5_LIST_ENTRY)          //
      Q5UTIL_FIFO_STATUS_MAP(Q5_FIFO_ENTRY)             //
      Q5UTIL_HAMMING_RESULT_MAP(Q5_HAMMING_ENTRY)       //
      Q5UTIL_PSEUDORANDOM_STATUS_MAP(Q5_SEQUENCE_ENTRY)  //
      Q5UTIL_DIR_STATUS_MAP(Q5_DIR_ENTRY)               //
      Q5UTIL_LOG_LOCK_MAP(Q5_LOCK_ENTRY)                //
  };
  // Counts per family, in the order of the maps above, 29 in all. Without this a row dropped from
  // a map would go unnoticed; adding a code means updating its number.
  EXPECT_EQ(std::size(entries), 3u + 6u + 3u + 5u + 9u + 3u);
  for (const Entry& e : entries) {
    EXPECT_EQ(e.to_string, e.text) << e.constant;
    // A constant without a quoted text yields an empty string here and so fails against any table
    // text that isn't empty.
    EXPECT_EQ(DocumentedText(e.constant), e.text) << e.constant;
    if (e.library != nullptr) {
      EXPECT_EQ(std::string_view(e.library), e.text) << e.constant;
    }
  }
}

TEST(StatusTable, TextsReachCallersThroughTheCalls) {
  char text[64];
  ChnList list = ChnListCreate();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(ChnListGetLastError(list, text, sizeof text), CHNLIST_NO_ERROR);
  EXPECT_EQ(text, q5::to_string(q5::list_status::no_error));
  ChnListDestroy(list);
  // Even without a list the call fills in a text, the one for the code it returns.
  EXPECT_EQ(ChnListGetLastError(nullptr, text, sizeof text), CHNLIST_INVALID_PARAMETER);
  EXPECT_EQ(text, q5::to_string(q5::list_status::invalid_parameter));

  Fifo fifo = FifoCreate(1);
  ASSERT_NE(fifo, nullptr);
  // The add is refused with 0 for lack of room, which sets the error read next.
  EXPECT_EQ(FifoAddItem(fifo, "x", 1), 0);
  EXPECT_EQ(FifoGetLastError(fifo, text, sizeof text), FIFO_FULL);
  EXPECT_EQ(text, q5::to_string(q5::fifo_status::full));
  FifoDestroy(fifo);
}

// The lock results are the system's wait results; callers compare them.
TEST(StatusTable, LockResultsKeepTheirValues) {
  // Literal numbers make a renumbering fail here even if the table and the wrapper change
  // together.
  EXPECT_EQ(LOG_LOCK_TAKEN, 0u);
  EXPECT_EQ(LOG_LOCK_TIMEOUT, 258u);
  EXPECT_EQ(LOG_LOCK_FAILED, 0xFFFFFFFFu);
}

// Lookups outside a family's table give a fallback, never a read past it.
TEST(StatusTable, LookupsOutsideTheTablesAreRangeChecked) {
  // The codes just below and just above the range catch a bound that is off by one; 0 and
  // 0xFFFFFFFF catch an index that wraps when the first code is subtracted.
  for (uint32_t code : {CHNLIST_NO_ERROR - 1, CHNLIST_INVALID_PARAMETER + 1, 0u, 0xFFFFFFFFu}) {
    EXPECT_STREQ(q5::containers::ChnListStatusText(code), "") << std::hex << code;
  }
  for (uint32_t code : {FIFO_NO_ERROR - 1, FIFO_INVALID_DATA + 1, 0u, 0xFFFFFFFFu}) {
    EXPECT_STREQ(q5::containers::FifoStatusText(code), "") << std::hex << code;
  }
  // Unlike the C lookups, to_string falls back to a visible text. Its wording and capitals differ
  // between families, and the comparison is exact.
  EXPECT_EQ(q5::to_string(static_cast<q5::list_status>(0)), "Unknown status");
  EXPECT_EQ(q5::to_string(static_cast<q5::fifo_status>(FIFO_INVALID_DATA + 1)), "Unknown status");
  EXPECT_EQ(q5::to_string(static_cast<q5::hamming_result>(3)), "unknown result");
  EXPECT_EQ(q5::to_string(static_cast<q5::sequence_status>(5)), "unknown result");
  EXPECT_EQ(q5::to_string(static_cast<q5::dir_status>(1)), "unknown status");
  EXPECT_EQ(q5::to_string(static_cast<q5::lock_wait>(1)), "unknown result");
}

}  // namespace
