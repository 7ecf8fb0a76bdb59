#pragma once
// Damage of the kinds disks and copies do to a hive file, each made in place on a built hive: a bin
// header hit, a page zeroed, a record's signature broken, a data length wrong, a bin's size grown
// over the bins after it, the file cut short.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace hivebuild {

/// File offsets of the bins, in order, as their headers chain from the first.
std::vector<std::size_t> binOffsets(const std::vector<std::byte>& bytes);

/// Breaks the signature of the bin header at file offset `bin`.
void hitBinHeader(std::vector<std::byte>& bytes, std::size_t bin);
/// Zeroes the 4096 bytes of the page at file offset `page`.
void zeroPage(std::vector<std::byte>& bytes, std::size_t page);
/// Breaks the two-letter signature of the record in the cell at `cell` (a hive offset).
void breakRecordSignature(std::vector<std::byte>& bytes, std::uint32_t cell);
/// Sets the data length of the value key in the cell at `valueCell` to `size`.
void setDataLength(std::vector<std::byte>& bytes, std::uint32_t valueCell, std::uint32_t size);
/// Sets the size field of the bin at file offset `bin` to `size`.
void growBinSize(std::vector<std::byte>& bytes, std::size_t bin, std::uint32_t size);
/// Drops the last `count` bytes of the file; its base block still announces the bins it had.
void cutShort(std::vector<std::byte>& bytes, std::size_t count);

}  // namespace hivebuild
