// SPDX-License-Identifier: MIT
// The exported directory utilities over dir_utils.h.
#include "q5util.h"
#include "sys/dir_utils.h"

extern "C" {

int GetDirAttributes(const char* szPath) { return q5::sys::GetDirAttributes(szPath); }

int CreateDir(const char* szPath, char* szBuffer, uint32_t dwBufferLen) {
  return q5::sys::CreateDir(szPath, szBuffer, dwBufferLen);
}

}  // extern "C"
