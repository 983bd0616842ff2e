// SPDX-License-Identifier: MIT
// The exported assertion report.
#include "frame/assert_report.h"
#include "q5util.h"

extern "C" void __q5assert(const char* szCondition, int32_t nLine, const char* szFile) {
  q5::ReportAssertion(szCondition, nLine, szFile);
}
