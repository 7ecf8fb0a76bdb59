/*
 * Walks the bins of a built hive by their size fields and overwrites or drops chosen bytes
 * directly in the caller's buffer. Bins are named by file offset, as binOffsets returns them, and
 * cells by hive offset, which payloadAt converts.
 */
#include "support/hive_damage.h"

#include <algorithm>

#include "support/hive_builder.h"

namespace hivebuild {

std::vector<std::size_t> binOffsets(const std::vector<std::byte>& bytes) {
  std::vector<std::size_t> bins;
  for (std::size_t at = kBinsStart; at + 32 <= bytes.size();) {
    const std::uint32_t size = getU32(bytes, at + 8);
    // A zero size would keep the walk in place forever. Only the size is read, so a bin with a
    // broken signature is still listed.
    if (size == 0 || size % 4096 != 0) break;
    bins.push_back(at);
    at += size;
  }
  return bins;
}

void hitBinHeader(std::vector<std::byte>& bytes, std::size_t bin) { bytes[bin] = std::byte{'g'}; }

void zeroPage(std::vector<std::byte>& bytes, std::size_t page) {
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(page), bytes.begin() + static_cast<std::ptrdiff_t>(page + 4096),
            std::byte{0});
}

void breakRecordSignature(std::vector<std::byte>& bytes, std::uint32_t cell) { bytes[payloadAt(cell)] = std::byte{'#'}; }

void setDataLength(std::vector<std::byte>& bytes, std::uint32_t valueCell, std::uint32_t size) {
  putU32(bytes, payloadAt(valueCell) + 4, size);
}

void growBinSize(std::vector<std::byte>& bytes, std::size_t bin, std::uint32_t size) { putU32(bytes, bin + 8, size); }

void cutShort(std::vector<std::byte>& bytes, std::size_t count) { bytes.resize(bytes.size() - count); }

}  // namespace hivebuild
