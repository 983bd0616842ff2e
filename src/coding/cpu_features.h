/* SPDX-License-Identifier: MIT */
// Optional x86 instruction sets, asked of the processor at run time: no build
// depends on compiler flags for them, and every path that uses one has a
// portable fallback.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#define Q5_X86 1
#endif

// SSE2 is part of x86-64; on 32-bit x86 it is optional unless the compiler
// was told to assume it.
#if defined(__i386__) && !defined(__SSE2__)
#define Q5_SSE2_AT_RUN_TIME 1
#endif

namespace q5::coding {

#ifdef Q5_X86
inline bool CpuHasSse2() noexcept { return __builtin_cpu_supports("sse2"); }
inline bool CpuHasSsse3() noexcept { return __builtin_cpu_supports("ssse3"); }
#endif

}  // namespace q5::coding
