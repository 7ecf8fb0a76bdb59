/*
 * Tests a bin header against its position and the room left; isBinHeader bounds `at` first, since
 * subspan requires it.
 */
#include "hive/bin.h"

bool isBinHeaderFor(Bytes header, std::uint64_t at, std::uint64_t room) {
  if (!hasSignature(header, "hbin") || loadU32(header, kBinOffsetAt) != at) return false;
  const std::uint32_t size = binSizeAt(header, 0);
  return size != 0 && size % kBinAlignment == 0 && size <= room;
}

bool isBinHeader(Bytes bins, std::size_t at, std::uint64_t room) {
  return at <= bins.size() && isBinHeaderFor(bins.subspan(at), at, room);
}
