// SPDX-License-Identifier: MIT
// The exported sizing, generation and randomizing functions: argument checks
// and result codes over pseudo_random.h.
#include "coding/pseudo_random.h"
#include "coding/pseudo_random_log.h"
#include "coding/pseudo_random_tables.h"
#include "q5util.h"

using q5::coding::CombineWithSequence;
using q5::coding::GenerateSequence;
using q5::coding::kMaxShiftRegLength;
using q5::coding::kMinShiftRegLength;
using q5::coding::RandomizeWithSequenceOf;
using q5::coding::SequenceLengthFor;
using q5::coding::ShiftRegLengthFor;

namespace {

bool AcceptedLength(uint32_t shiftRegLength) {
  return shiftRegLength >= kMinShiftRegLength && shiftRegLength <= kMaxShiftRegLength;
}

// Combines a block with the sequence that its length selects, made as the
// block is combined. False when the block is null or too long for the
// generator.
bool RandomizeWithOwnSequence(unsigned char* data, uint32_t dataLen) {
  if (data == nullptr) return false;
  // Blocks of 1 and 2 bytes take the shortest sequence that the generator makes.
  const uint32_t size = dataLen < 3 ? 3 : dataLen;
  const auto shiftRegLength = static_cast<uint32_t>(ShiftRegLengthFor(size));
  if (!AcceptedLength(shiftRegLength)) return false;
  RandomizeWithSequenceOf(shiftRegLength, data, dataLen);
  return true;
}

}  // namespace

extern "C" {

int PseudoRandomGetShiftRegLength(uint32_t dwSize) { return ShiftRegLengthFor(dwSize); }

uint32_t PseudoRandomGetSequenceLength(uint32_t dwShiftRegLen) {
  return SequenceLengthFor(dwShiftRegLen);
}

int PseudoRandomGenSequence(uint32_t dwShiftRegLen, unsigned char* pBuffer, uint32_t dwBufferLen,
                            uint32_t* pdwSequenceLen) {
  if (pBuffer == nullptr || !AcceptedLength(dwShiftRegLen)) return PSEUDORANDOM_INVALID_PARAMETER;
  const uint32_t sequenceLen = SequenceLengthFor(dwShiftRegLen);
  if (dwBufferLen < sequenceLen) return PSEUDORANDOM_BUFFER_TOO_SMALL;
  GenerateSequence(dwShiftRegLen, pBuffer);
  *pdwSequenceLen = sequenceLen;
  return PSEUDORANDOM_NO_ERROR;
}

int PseudoRandomRandomize(unsigned char* pData, uint32_t dwDataLen, const unsigned char* pSequence,
                          uint32_t dwSequenceLen) {
  if (pData == nullptr || pSequence == nullptr) return PSEUDORANDOM_INVALID_PARAMETER;
  if (dwDataLen > dwSequenceLen) return PSEUDORANDOM_SEQUENCE_TOO_SHORT;
  CombineWithSequence(pData, pSequence, dwDataLen);
  return PSEUDORANDOM_NO_ERROR;
}

int PseudoRandomUnrandomize(unsigned char* pData, uint32_t dwDataLen,
                            const unsigned char* pSequence, uint32_t dwSequenceLen) {
  return PseudoRandomRandomize(pData, dwDataLen, pSequence, dwSequenceLen);
}

int PseudoRandomSimpleRandomize(unsigned char* pData, uint32_t dwDataLen) {
  return RandomizeWithOwnSequence(pData, dwDataLen) ? 1 : 0;
}

int PseudoRandomSimpleUnrandomize(unsigned char* pData, uint32_t dwDataLen) {
  return RandomizeWithOwnSequence(pData, dwDataLen) ? 1 : 0;
}

int PseudoRandomLogSequence(LogFile hLog, const unsigned char* pData, uint32_t dwDataLen) {
  return q5::coding::LogSequence(hLog, pData, dwDataLen);
}

}  // extern "C"
