/*
 * Grows owned byte blocks and measures how far whole valid bins run in an image. resizeBytes
 * relies on reserveBytes, which changes nothing unless the new block was obtained.
 */
#include "hive/hive_image.h"

#include <cstring>
#include <utility>

bool reserveBytes(OwnedBytes& bytes, std::size_t capacity) {
  if (capacity <= bytes.capacity) return true;
  std::unique_ptr<std::byte[], BlockRelease> grown(allocateBlock(capacity), BlockRelease{capacity});
  if (grown == nullptr) return false;
  // An empty buffer may have a null pointer, which memcpy must not be given. The copy precedes the
  // move below, which releases the old block.
  if (bytes.size != 0) std::memcpy(grown.get(), bytes.data.get(), bytes.size);
  bytes.data = std::move(grown);
  bytes.capacity = capacity;
  return true;
}

bool resizeBytes(OwnedBytes& bytes, std::size_t size) {
  if (size > bytes.capacity && !reserveBytes(bytes, size)) return false;
  // Clears bytes left from an earlier, larger size: going from 100 to 40 to 60 zeroes 40 to 59.
  if (size > bytes.size) std::memset(bytes.data.get() + bytes.size, 0, size - bytes.size);
  bytes.size = size;
  return true;
}

std::uint64_t heldBinsEnd(const HiveImage& image, std::uint64_t at) {
  const Bytes bins(image.data.get() + kBaseBlockSize, image.size - kBaseBlockSize);
  while (bins.size() - at >= kBinHeaderSize) {
    const auto start = static_cast<std::size_t>(at);
    // A bin whose end lies past the largest image is never read.
    if (!isBinHeader(bins, start, kMaxImage - kBaseBlockSize - at)) break;
    const std::uint32_t size = binSizeAt(bins, start);
    if (size > bins.size() - at) break;  // a bin cut short ends the run before it
    at += size;
  }
  return at;
}
