#pragma once
// What a partition's table says it is for, by its MBR type byte or GPT type GUID: so that one
// holding no file system this reads can be named for what it is. The file system inside is told
// by content, never by this.
#include <cstdint>

#include "disk/partition.h"

enum class PartitionKind : std::uint8_t {
  Other,
  Extended,           ///< MBR 05, 0F, 85: holds logical partitions
  EfiSystem,          ///< GPT C12A7328-..., MBR EF
  MicrosoftReserved,  ///< GPT E3C9E316-...
  BasicData,          ///< GPT EBD0A0A2-...; MBR 07 (NTFS, exFAT), 01, 04, 06, 0B, 0C, 0E (FAT)
  WindowsRecovery,    ///< GPT DE94BBA4-..., MBR 27
  Linux,              ///< GPT 0FC63DAF-..., MBR 83
  LinuxSwap,          ///< GPT 0657FD6D-..., MBR 82
};

[[nodiscard]] PartitionKind partitionKindOf(const Partition& partition);
