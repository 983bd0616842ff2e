// SPDX-License-Identifier: MIT
// The exported option scanner over cmdline_options.h.
#include "q5util.h"
#include "sys/cmdline_options.h"

extern "C" {

unsigned char GetCmdLineOpt(const char* szOptions, int16_t nArgc, const void* pArgs,
                            int8_t* pIndex, char* szValue) {
  return q5::sys::GetCmdLineOpt(szOptions, nArgc, pArgs, pIndex, szValue);
}

}  // extern "C"
