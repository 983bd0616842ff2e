/* SPDX-License-Identifier: MIT */
// Telling a forked child from its parent without a system call.
#pragma once

#include <cstdint>

namespace q5::platform {

// A number that differs in a child made by fork() from the one its parent
// had (a handler registered with pthread_atfork counts the forks); never 0.
// The first call registers the handler: only forks after it are counted.
std::uint64_t ForkGeneration() noexcept;

}  // namespace q5::platform
