/* SPDX-License-Identifier: MIT */
// Texts of the container status codes.
#pragma once

#include <cstdint>

namespace q5::containers {

// Text of a chained-list code (CHNLIST_...), of a FIFO code (FIFO_...), from
// the family's table in q5util.h; an empty text for a code of no entry.
const char* ChnListStatusText(std::uint32_t code) noexcept;
const char* FifoStatusText(std::uint32_t code) noexcept;

}  // namespace q5::containers
