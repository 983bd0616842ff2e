// SPDX-License-Identifier: MIT
// The exported checksum function over crc16.h.
#include "coding/crc16.h"
#include "q5util.h"

extern "C" uint16_t Get_CRC16_CheckSum(const void* pData, uint32_t dwSize) {
  if (pData == nullptr) return 0;
  return q5::coding::Crc16(static_cast<const unsigned char*>(pData), dwSize);
}
