#include "hive/base_block.h"

#include <cstring>

BaseBlockFields readBaseBlockFields(Bytes block) {
  BaseBlockFields f;
  f.primarySequence = loadU32(block, 4);
  f.secondarySequence = loadU32(block, 8);
  f.lastWritten = loadU64(block, 12);
  f.fileType = loadU32(block, 28);
  f.binsSize = loadU32(block, 40);
  f.flags = loadU32(block, 144);
  return f;
}

std::uint32_t baseBlockChecksum(Bytes block) {
  std::uint32_t sum = 0;
  for (std::size_t at = 0; at < kBaseBlockChecksumAt; at += 4) sum ^= loadU32(block, at);
  if (sum == 0xFFFFFFFFu) return 0xFFFFFFFEu;
  if (sum == 0) return 1;
  return sum;
}

bool baseBlockValid(Bytes block) {
  return std::memcmp(block.data(), "regf", 4) == 0 &&
         loadU32(block, kBaseBlockChecksumAt) == baseBlockChecksum(block);
}

bool hiveIsDirty(Bytes block) {
  const BaseBlockFields f = readBaseBlockFields(block);
  return !baseBlockValid(block) || f.primarySequence != f.secondarySequence;
}
