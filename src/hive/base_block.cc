/*
 * Reads the header block of a hive and judges it: baseBlockValid recomputes the checksum, and
 * hiveIsDirty adds a comparison of the two sequence numbers.
 */
#include "hive/base_block.h"

BaseBlockFields readBaseBlockFields(Bytes block) {
  BaseBlockFields f;
  f.primarySequence = loadU32(block, kBasePrimarySequenceAt);
  f.secondarySequence = loadU32(block, kBaseSecondarySequenceAt);
  f.lastWritten = loadU64(block, kBaseLastWrittenAt);
  f.majorVersion = loadU32(block, kBaseMajorVersionAt);
  f.minorVersion = loadU32(block, kBaseMinorVersionAt);
  f.fileType = loadU32(block, kBaseFileTypeAt);
  f.rootCell = loadU32(block, kBaseRootCellAt);
  f.binsSize = loadU32(block, kBaseBinsSizeAt);
  f.flags = loadU32(block, kBaseFlagsAt);
  return f;
}

std::uint32_t baseBlockChecksum(Bytes block) {
  std::uint32_t sum = 0;
  for (std::size_t at = 0; at < kBaseBlockChecksumAt; at += 4) sum ^= loadU32(block, at);
  // The two remaps keep 0 and 0xFFFFFFFF from being a result: a block of zeros sums to 0 and needs
  // a stored 1 to match.
  if (sum == 0xFFFFFFFFu) return 0xFFFFFFFEu;
  if (sum == 0) return 1;
  return sum;
}

bool baseBlockValid(Bytes block) {
  return hasSignature(block, "regf") &&
         loadU32(block, kBaseBlockChecksumAt) == baseBlockChecksum(block);
}

// Equal sequence numbers are not enough: a wrong signature or checksum counts as dirty too.
bool hiveIsDirty(Bytes block) {
  const BaseBlockFields f = readBaseBlockFields(block);
  return !baseBlockValid(block) || f.primarySequence != f.secondarySequence;
}
