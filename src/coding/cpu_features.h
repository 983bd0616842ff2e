/* SPDX-License-Identifier: MIT */
// Optional vector instruction sets, asked of the processor at run time: no
// build depends on compiler flags for them, and every path that uses one has a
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

// The instruction sets that a vector path may need. kPortable is the plain
// C++ path, built and run everywhere.
enum class Isa : unsigned char { kPortable, kSse2, kSsse3, kAvx2, kNeon };

inline constexpr Isa kAllIsas[] = {Isa::kPortable, Isa::kSse2, Isa::kSsse3, Isa::kAvx2,
                                   Isa::kNeon};

constexpr const char* IsaName(Isa isa) {
  switch (isa) {
    case Isa::kPortable: return "portable";
    case Isa::kSse2: return "SSE2";
    case Isa::kSsse3: return "SSSE3";
    case Isa::kAvx2: return "AVX2";
    case Isa::kNeon: return "NEON";
  }
  return "?";
}

// Whether this processor executes the instruction set. The x86 answers come
// from the compiler's run-time library, which also checks that the operating
// system saves the wider registers.
inline bool CpuRuns(Isa isa) noexcept {
  switch (isa) {
    case Isa::kPortable: return true;
#ifdef Q5_X86
    case Isa::kSse2: return __builtin_cpu_supports("sse2");
    case Isa::kSsse3: return __builtin_cpu_supports("ssse3");
    case Isa::kAvx2: return __builtin_cpu_supports("avx2");
#endif
#ifdef __aarch64__
    case Isa::kNeon: return true;  // part of every ARM64 processor
#endif
    default: return false;
  }
}

}  // namespace q5::coding
