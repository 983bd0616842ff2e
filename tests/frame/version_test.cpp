// SPDX-License-Identifier: MIT
// The version macros of q5util.h and, on Windows, the DLL's version resource.
#include <gtest/gtest.h>

#include <string>

#include "q5util.h"

#ifdef _WIN32
#include <windows.h>

#include <vector>
#endif

#if !defined(Q5UTIL_VERSION_MAJOR) || !defined(Q5UTIL_VERSION_MINOR) || \
    !defined(Q5UTIL_VERSION_PATCH)
#error "q5util.h lacks a version macro"
#endif
#if Q5UTIL_VERSION_MAJOR < 1  // usable by the preprocessor
#error "Q5UTIL_VERSION_MAJOR is below 1"
#endif

namespace {

// Joins three numeric parts with dots, so 1, 4 and 2 give "1.4.2". The header's macros and the
// words unpacked from the DLL's version block both pass through it, so a mismatch prints as two
// readable versions.
std::string Joined(unsigned major, unsigned minor, unsigned patch) {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

TEST(VersionTest, MacrosGiveTheProjectVersion) {
  EXPECT_STREQ(Q5UTIL_VERSION_STRING, Q5_PROJECT_VERSION);
  EXPECT_EQ(Joined(Q5UTIL_VERSION_MAJOR, Q5UTIL_VERSION_MINOR, Q5UTIL_VERSION_PATCH),
            Q5_PROJECT_VERSION);
}

#ifdef Q5_SHARED_LIBRARY
// Loads the DLL's whole version resource into info_ before each test. The queries return pointers
// into that buffer, so it must stay unchanged while a result is in use.
class DllVersionTest : public testing::Test {
 protected:
  void SetUp() override {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(Q5_SHARED_LIBRARY, &ignored);
    // A fatal failure here keeps the test body from running, so the bodies can rely on a filled
    // info_.
    ASSERT_GT(size, 0u) << Q5_SHARED_LIBRARY << " has no version resource";
    info_.resize(size);
    ASSERT_TRUE(GetFileVersionInfoA(Q5_SHARED_LIBRARY, 0, size, info_.data()));
  }

  std::string Text(const char* key) {
    void* value = nullptr;
    UINT length = 0;
    // The path names one string table, so texts stored under another table key come back as
    // "(missing)".
    const std::string path = std::string("\\StringFileInfo\\040904B0\\") + key;
    if (!VerQueryValueA(info_.data(), path.c_str(), &value, &length) || length == 0)
      return "(missing)";
    return static_cast<const char*>(value);
  }

  std::vector<char> info_;
};

TEST_F(DllVersionTest, NumbersAreTheProjectVersion) {
  void* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(info_.data(), "\\", &value, &length));
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  EXPECT_EQ(Joined(HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
                   HIWORD(fixed->dwFileVersionLS)),
            Q5_PROJECT_VERSION);
  // Joined leaves out the fourth part, so it is checked separately.
  EXPECT_EQ(LOWORD(fixed->dwFileVersionLS), 0u);
  EXPECT_EQ(Joined(HIWORD(fixed->dwProductVersionMS), LOWORD(fixed->dwProductVersionMS),
                   HIWORD(fixed->dwProductVersionLS)),
            Q5_PROJECT_VERSION);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
}

TEST_F(DllVersionTest, TextsNameVersionDescriptionAndLicence) {
  EXPECT_EQ(Text("FileVersion"), Q5_PROJECT_VERSION);
  EXPECT_EQ(Text("ProductVersion"), Q5_PROJECT_VERSION);
  EXPECT_EQ(Text("ProductName"), "q5util");
  EXPECT_EQ(Text("OriginalFilename"), "q5util.dll");
  EXPECT_EQ(Text("LegalCopyright"), "Copyright (c) the q5util authors; MIT License");
  // Searching backwards from position 0 can match only at the start, so 0 means that the prefix is
  // there.
  EXPECT_EQ(Text("FileDescription").rfind("q5util: ", 0), 0u) << Text("FileDescription");
}
#endif

}  // namespace
