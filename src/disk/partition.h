#pragma once
// A disk image's partitions as read from its table (partition_table.h).
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

enum class PartitionScheme : std::uint8_t { Volume, Mbr, Gpt };

struct Partition {
  /// As Linux numbers them: an MBR slot 1-4, a logical partition from 5 on, a GPT entry's index
  /// plus one; 0 for the whole image as one volume.
  std::uint32_t number = 0;
  std::uint64_t offset = 0;  ///< in bytes from the image's start
  std::uint64_t size = 0;    ///< in bytes
  std::uint8_t mbrType = 0;
  std::array<std::byte, 16> gptType{};  ///< as stored (mixed-endian GUID)
  bool extended = false;  ///< an MBR extended partition: it holds logical ones, not a file system
};

struct PartitionTable {
  PartitionScheme scheme = PartitionScheme::Volume;
  std::uint32_t sectorSize = 512;
  std::vector<Partition> partitions;  ///< in the table's order, logical ones after the primary
  bool damaged = false;  ///< an entry, a chain of extended boot records or a GPT copy was unsound
};
