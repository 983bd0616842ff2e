// SPDX-License-Identifier: MIT
// The exported sizing, generation and randomizing functions: argument checks
// and result codes over pseudo_random.h.
#include "coding/pseudo_random.h"
#include "coding/pseudo_random_log.h"
#include "coding/pseudo_random_tables.h"
#include "frame/alloc.h"
#include "q5util.h"

using q5::coding::CombineWithSequence;
using q5::coding::GenerateSequence;
using q5::coding::kMaxShiftRegLength;
using q5::coding::kMinShiftRegLength;
using q5::coding::SequenceLengthFor;
using q5::coding::ShiftRegLengthFor;

namespace {

bool AcceptedLength(uint32_t shiftRegLength) {
  return shiftRegLength >= kMinShiftRegLength && shiftRegLength <= kMaxShiftRegLength;
}

// Generates the sequence that a block of dataLen bytes is combined with and
// applies it. False when the block is too long for the generator or the heap
// cannot supply the sequence.
bool RandomizeWithOwnSequence(unsigned char* data, uint32_t dataLen,
                              int (*combine)(unsigned char*, uint32_t, const unsigned char*,
                                             uint32_t)) {
  if (data == nullptr) return false;
  // Blocks of 1 and 2 bytes take the shortest sequence that the generator makes.
  const uint32_t size = dataLen < 3 ? 3 : dataLen;
  const auto shiftRegLength = static_cast<uint32_t>(ShiftRegLengthFor(size));
  // Longer blocks are refused before their (useless) sequence buffer is taken.
  if (!AcceptedLength(shiftRegLength)) return false;
  const uint32_t sequenceLen = SequenceLengthFor(shiftRegLength);
  auto* sequence = static_cast<unsigned char*>(q5::MemAlloc(sequenceLen));
  if (sequence == nullptr) return false;
  uint32_t generated = 0;
  bool ok = PseudoRandomGenSequence(shiftRegLength, sequence, sequenceLen, &generated) ==
            PSEUDORANDOM_NO_ERROR;
  ok = ok && combine(data, dataLen, sequence, generated) == PSEUDORANDOM_NO_ERROR;
  q5::MemFree(sequence);
  return ok;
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
  return RandomizeWithOwnSequence(pData, dwDataLen, &PseudoRandomRandomize) ? 1 : 0;
}

int PseudoRandomSimpleUnrandomize(unsigned char* pData, uint32_t dwDataLen) {
  return RandomizeWithOwnSequence(pData, dwDataLen, &PseudoRandomUnrandomize) ? 1 : 0;
}

int PseudoRandomLogSequence(LogFile hLog, const unsigned char* pData, uint32_t dwDataLen) {
  return q5::coding::LogSequence(hLog, pData, dwDataLen);
}

}  // extern "C"
