#pragma once
// EWF-E01 (the Expert Witness format): one or more segment files NAME.E01, NAME.E02, ...
// Each starts with "EVF\x09\x0d\x0a\xff\x00", 0x01 and its 16-bit segment number, then a chain
// of sections, each a 76-byte descriptor (type, the next section's offset in the segment, its
// size, an Adler-32) and its data:
//   volume / disk   chunk count, sectors a chunk, bytes a sector, sector count
//   sectors         the chunks themselves
//   table           entry count, a 64-bit base offset, Adler-32; then a 32-bit entry a chunk
//                   (its offset from the base, the high bit set for a zlib-compressed chunk)
//                   and the entries' Adler-32
//   table2          a copy of the table, read when the table is unsound
//   next / done     the segment's or the image's end
// A stored chunk is followed by its Adler-32; a compressed one carries zlib's own. The stored MD5
// and SHA-1 are not checked: that is the imager's job.
#include <cstdint>
#include <mutex>
#include <vector>

#include "disk/container_file.h"

struct EwfChunk {
  std::uint64_t offset = 0;  ///< in its segment
  std::uint32_t length = 0;  ///< stored bytes, 0: not readable
  std::uint16_t segment = 0;
  bool compressed = false;
};

struct EwfImage {
  std::vector<ContainerFile> segments;
  std::uint64_t size = 0;
  std::uint32_t chunkSize = 0;
  std::vector<EwfChunk> chunks;
  bool damaged = false;  ///< a section or table could not be read: some chunks are not readable
  // The chunk last inflated, for reads that ask for less than a chunk.
  mutable std::mutex cacheLock;
  mutable std::vector<std::byte> cached;
  mutable std::uint64_t cachedChunk = UINT64_MAX;
};

/// True when `head` begins with an EWF segment's signature.
[[nodiscard]] bool isEwfHeader(DiskBytes head);

/// Reads the sections of the first segment `first` (taken) and of the segments beside it
/// (NAME.E02, ... up to the one whose chain ends in "done"). Damaged when no volume section
/// names a sound geometry.
[[nodiscard]] DiskStatus openEwf(ContainerFile first, EwfImage& out);
/// Fills `room` from `offset` of the media. Damaged for a chunk the tables do not place or whose
/// bytes fail their check.
[[nodiscard]] DiskStatus readEwfAt(const EwfImage& ewf, std::uint64_t offset, std::span<std::byte> room);
void closeEwf(EwfImage& ewf);

/// The name of the segment after `path` (x.E01 -> x.E02, x.E99 -> x.EAA, x.EZZ -> x.FAA), empty
/// past the last.
[[nodiscard]] std::u16string nextEwfSegmentName(std::u16string_view path);
