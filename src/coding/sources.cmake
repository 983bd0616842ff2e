list(APPEND Q5_SOURCES
  src/coding/hamming.cpp
  src/coding/hamming_simd.cpp
  src/coding/crc16.cpp)
list(APPEND Q5_EXPORTS
  HammingDecodeBuffer HammingDecoder HammingEncodeBuffer HammingEncoder
  chHammingDecodeTable chHammingEncodeTable
  Get_CRC16_CheckSum)
