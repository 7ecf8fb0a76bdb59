#pragma once
// The GUID partition table behind a protective MBR: its header at sector 1 (or, when that copy is
// unsound, the backup at the disk's last sector) and the entry array it names.
#include "disk/image_source.h"
#include "disk/partition.h"

/// Fills `table` (scheme, sector size, partitions; damaged when only the backup was sound or an
/// entry did not fit). Damaged when neither header is sound; ReadFailed when the image fails.
[[nodiscard]] DiskStatus readGpt(const ImageSource& image, PartitionTable& table);
