// SPDX-License-Identifier: MIT
// mkdir and attr: the directory utilities.
#include <cstdio>
#include <string>

#include "cli.h"
#include "q5util.hpp"

namespace q5tool {

namespace {

// Names for scripts: the status texts with hyphens.
const char* AttrName(q5::dir_status status) {
  switch (status) {
    case q5::dir_status::exists: return "exists";
    case q5::dir_status::read_only: return "read-only";
    case q5::dir_status::not_a_directory: return "not-a-directory";
    case q5::dir_status::not_found: return "not-found";
    case q5::dir_status::access_denied: return "access-denied";
    case q5::dir_status::path_too_long: return "path-too-long";
    // Any status without a name of its own ends up here, so the result is never null.
    default: return "unknown";
  }
}

}  // namespace

int RunMkdir(const Args& args) {
  if (args.operands.empty()) return Usage("mkdir", "expected at least one PATH");
  int status = kOk;
  for (const auto& path : args.operands) {
    // A path that fails is reported and the rest are still tried; later successes do not reset the
    // status.
    const auto made = q5::create_directories(path);
    if (!made) {
      Error("mkdir", path + ": " + std::string(q5::to_string(made.error())));
      status = kFailed;
      continue;
    }
    // Prints the path the library returned, not the argument as typed.
    std::printf("%s\n", made->path.c_str());
  }
  return status;
}

int RunAttr(const Args& args) {
  if (args.operands.empty()) return Usage("attr", "expected at least one PATH");
  int status = kOk;
  for (const auto& path : args.operands) {
    const q5::dir_status found = q5::dir_attributes(path);
    std::printf("%s  %s\n", AttrName(found), path.c_str());
    // These three statuses mean that something was found at the path, so a regular file prints
    // "not-a-directory" and still counts as success. A missing path prints "not-found" and makes
    // the whole command return kFailed.
    if (found != q5::dir_status::exists && found != q5::dir_status::read_only &&
        found != q5::dir_status::not_a_directory) {
      status = kFailed;
    }
  }
  return status;
}

}  // namespace q5tool
