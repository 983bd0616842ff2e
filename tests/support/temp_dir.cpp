// SPDX-License-Identifier: MIT
#include "support/temp_dir.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

namespace q5test {

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  std::random_device seed;
  const auto base = std::filesystem::temp_directory_path();
  for (;;) {
    auto candidate = base / ("q5util-test-" + std::to_string(seed()) + "-" +
                             std::to_string(counter.fetch_add(1)));
    std::error_code ec;
    // create_directory gives false for a name that already exists, so a directory made by someone
    // else is not adopted; the loop draws another name.
    if (std::filesystem::create_directory(candidate, ec)) {
      path_ = candidate;
      return;
    }
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  // Make read-only directories removable again before removing the tree.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Rights are added before the increment steps into the directory, so one that its owner could
    // not read can still be listed.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

// Binary mode keeps "\r\n" as two bytes on Windows too; a file that cannot be opened reads as an
// empty string.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace q5test
