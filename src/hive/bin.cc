#include "hive/bin.h"

bool isBinHeader(Bytes bins, std::size_t at, std::uint64_t room) {
  if (!hasSignature(bins, "hbin", at) || loadU32(bins, at + kBinOffsetAt) != at) return false;
  const std::uint32_t size = binSizeAt(bins, at);
  return size != 0 && size % kBinAlignment == 0 && size <= room;
}
