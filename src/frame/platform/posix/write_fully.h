/* SPDX-License-Identifier: MIT */
// Writing a whole buffer to a descriptor, for the POSIX seam.
#pragma once

#include <cstddef>

namespace q5::platform {

// Writes every byte, going on after a partial write or an interruption;
// false (errno set) when the descriptor takes no more.
bool WriteFully(int fd, const void* data, std::size_t size) noexcept;

}  // namespace q5::platform
