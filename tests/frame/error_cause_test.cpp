// SPDX-License-Identifier: MIT
// System error numbers and the causes that the library tells apart.
#include <gtest/gtest.h>

#include "frame/platform/platform.h"

namespace {

using q5::platform::CauseOf;
using q5::platform::ErrorCause;

struct CauseCase {
  int error;
  ErrorCause cause;
};

TEST(ErrorCause, SystemNumbersMapToTheirCause) {
#ifdef _WIN32
  // GetLastError() codes, as the Windows seam leaves them.
  const CauseCase cases[] = {
      {2, ErrorCause::kNotFound},                             // ERROR_FILE_NOT_FOUND
      {3, ErrorCause::kNotFound},                             // ERROR_PATH_NOT_FOUND
      {15, ErrorCause::kNotFound},                            // ERROR_INVALID_DRIVE
      {53, ErrorCause::kNotFound},                            // ERROR_BAD_NETPATH
      {161, ErrorCause::kNotFound},                           // ERROR_BAD_PATHNAME
      {206, ErrorCause::kNotFound},                           // ERROR_FILENAME_EXCED_RANGE
      {5, ErrorCause::kAccess},                               // ERROR_ACCESS_DENIED
      {16, ErrorCause::kAccess},                              // ERROR_CURRENT_DIRECTORY
      {19, ErrorCause::kAccess},                              // ERROR_WRITE_PROTECT
      {32, ErrorCause::kAccess},                              // ERROR_SHARING_VIOLATION
      {36, ErrorCause::kAccess},                              // ERROR_SHARING_BUFFER_EXCEEDED
      {65, ErrorCause::kAccess},                              // ERROR_NETWORK_ACCESS_DENIED
      {82, ErrorCause::kAccess},                              // ERROR_CANNOT_MAKE
      {167, ErrorCause::kAccess},                             // ERROR_LOCK_FAILED
      {0, ErrorCause::kOther},      {8, ErrorCause::kOther},  // ERROR_NOT_ENOUGH_MEMORY
      {13, ErrorCause::kOther},   // ERROR_INVALID_DATA (EACCES's number)
      {37, ErrorCause::kOther},   // just past the sharing range
      {80, ErrorCause::kOther},   // ERROR_FILE_EXISTS
      {87, ErrorCause::kOther},   // ERROR_INVALID_PARAMETER
      {183, ErrorCause::kOther},  // ERROR_ALREADY_EXISTS
  };
#else
  // errno values.
  const CauseCase cases[] = {
      {2, ErrorCause::kNotFound},                           // ENOENT
      {13, ErrorCause::kAccess},                            // EACCES
      {0, ErrorCause::kOther},    {1, ErrorCause::kOther},  // EPERM
      {5, ErrorCause::kOther},                              // EIO (ERROR_ACCESS_DENIED's number)
      {12, ErrorCause::kOther},                             // ENOMEM
      {17, ErrorCause::kOther},                             // EEXIST
      {20, ErrorCause::kOther},                             // ENOTDIR
      {22, ErrorCause::kOther},                             // EINVAL
      {36, ErrorCause::kOther},                             // ENAMETOOLONG
  };
#endif
  for (const CauseCase& c : cases) {
    EXPECT_EQ(CauseOf(c.error), c.cause) << c.error;
  }
  EXPECT_EQ(CauseOf(q5::platform::kErrNotFound), ErrorCause::kNotFound);
  EXPECT_EQ(CauseOf(q5::platform::kErrAccess), ErrorCause::kAccess);
  EXPECT_EQ(CauseOf(q5::platform::kErrNoMemory), ErrorCause::kOther);
}

}  // namespace
