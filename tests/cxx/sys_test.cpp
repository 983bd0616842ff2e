// SPDX-License-Identifier: MIT
// The option scanner and the directory utilities through q5util.hpp.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "q5util.hpp"
#include "support/temp_dir.h"

namespace {

// Runs the option scanner over whole argument lists and the directory helpers over a temporary
// tree. ScanAll drains a scanner into Found records, whose defaulted equality lets one check
// compare a complete scan with the expected list. The directory case builds on its own earlier
// steps, so their order matters.
struct Found {
  int letter;
  std::string value;
  bool operator==(const Found&) const = default;
};

// Collects options until next gives none, then checks that the index reached the argument count,
// so nothing was left unscanned. The array has no null entry after the last argument; the count
// alone marks its end.
std::vector<Found> ScanAll(const char* options, std::vector<const char*> argv) {
  q5::option_scanner scanner(options, static_cast<int>(argv.size()), argv.data());
  std::vector<Found> found;
  while (auto option = scanner.next()) found.push_back({option->letter, option->value});
  EXPECT_EQ(scanner.index(), static_cast<int>(argv.size()));
  return found;
}

TEST(CxxOptions, ScansEveryOptionWithItsValue) {
  // The colon lets f take the "a" attached to it. The plain argument "file" is passed over without
  // a record.
  EXPECT_EQ(ScanAll("f:v", {"prog", "-fa", "file", "-v"}), (std::vector<Found>{{'f', "a"}, {'v', ""}}));
  // A lone switch and a flag with trailing characters are reported, and the
  // scan goes on past them; unknown letters come back as themselves.
  EXPECT_EQ(ScanAll("f:v", {"prog", "-", "-vx", "/V", "-f"}),
            (std::vector<Found>{{q5::option_scanner::option::lone_switch, ""},
                                {q5::option_scanner::option::trailing, ""},
                                {'V', ""},
                                {'f', ""}}));
  // The value buffer is sized for the longest argument.
  const std::string long_value = "-f" + std::string(300, 'x');
  // The string is a named variable because the scanner reads it through a raw pointer.
  EXPECT_EQ(ScanAll("f:", {"prog", long_value.c_str()}), (std::vector<Found>{{'f', std::string(300, 'x')}}));
  EXPECT_EQ(ScanAll("f:", {"prog"}), std::vector<Found>{});
}

TEST(CxxDirectories, CreatesChainsAndClassifiesPaths) {
  q5test::TempDir dir;
  const std::string chain = dir / "a";
  const std::string deep = chain + "/b/c";
  // Three levels are missing here, and one call has to make them all.
  const auto made = q5::create_directories(deep);
  ASSERT_TRUE(made) << q5::to_string(made.error());
  EXPECT_TRUE(made->created);
  EXPECT_TRUE(std::filesystem::is_directory(deep));
  const auto again = q5::create_directories(deep);
  ASSERT_TRUE(again);
  // Asking for an existing chain succeeds too; only the created flag tells the difference.
  EXPECT_FALSE(again->created);
  EXPECT_EQ(again->path, made->path);
  EXPECT_EQ(q5::dir_attributes(deep), q5::dir_status::exists);
  EXPECT_EQ(q5::dir_attributes(dir / "none"), q5::dir_status::not_found);

  // The temporary stream closes at the end of this statement, so the file is complete before it is
  // queried.
  std::ofstream(dir / "file") << "x";
  EXPECT_EQ(q5::dir_attributes(dir / "file"), q5::dir_status::not_a_directory);
  // The slash operator binds before the plus, giving a path below the regular file, where no
  // directory can be made.
  const auto below_file = q5::create_directories(dir / "file" + "/x");
  ASSERT_FALSE(below_file);
  EXPECT_EQ(below_file.error(), q5::dir_status::not_a_directory);
  const auto empty = q5::create_directories("  ");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), q5::dir_status::invalid_path);
  EXPECT_EQ(q5::to_string(q5::dir_status::invalid_path), "invalid path");
}

}  // namespace
