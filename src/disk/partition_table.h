#pragma once
// The partitions of a disk image: an MBR with its extended partitions, a GPT behind its protective
// MBR, or none at all when the image is one volume (an NTFS or FAT boot sector at offset 0).
// Every entry is checked against the image; one that does not fit is left out and the table is
// marked damaged.
#include "disk/image_source.h"
#include "disk/partition.h"

/// Reads the table of `image`. NotFound when sector 0 is neither a boot sector nor a partition
/// table; ReadFailed when the image cannot be read.
[[nodiscard]] DiskStatus readPartitionTable(const ImageSource& image, PartitionTable& out);
