#pragma once
// A file system in an image, whatever its kind, behind one small set of calls: list a folder,
// open a path or a listed entry, read a file or one of its streams. The kind is told by the
// volume's first sector; each call picks its reader by it.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "disk/boot_sector.h"
#include "disk/disk_entry.h"
#include "disk/fat_volume.h"
#include "disk/ntfs_volume.h"
#include "disk/partition.h"

struct DiskVolume {
  VolumeKind kind = VolumeKind::Unknown;
  NtfsVolume ntfs;
  FatVolume fat;
};

/// An open file (or one of its streams) ready to read.
struct DiskFile {
  std::uint64_t fileRef = 0;
  bool isFolder = false;
  std::uint64_t size = 0;
  NtfsStream ntfs;
  std::vector<std::uint32_t> fatChain;
};

/// Opens the file system of `partition` in `image` (which must outlive it). NotFound when it holds
/// none this reads (an extended partition, an unknown or empty one); Damaged or ReadFailed as the
/// reader of its kind says.
[[nodiscard]] DiskStatus openDiskVolume(const ImageSource& image, const Partition& partition, DiskVolume& out);

/// True when something the whole volume relies on was unsound (NTFS: its $UpCase).
[[nodiscard]] bool diskVolumeDamaged(const DiskVolume& volume);

/// The reference of the volume's root folder.
[[nodiscard]] std::uint64_t diskRootFolder(const DiskVolume& volume);

/// The entries of a folder; `partial` is set when parts of it could not be read.
[[nodiscard]] DiskStatus listDiskFolder(const DiskVolume& volume, std::uint64_t folder, std::vector<DiskEntry>& out,
                                        bool& partial);

/// The names of the file's alternate data streams (none on FAT).
[[nodiscard]] DiskStatus listDiskStreams(const DiskVolume& volume, std::uint64_t fileRef,
                                         std::vector<std::u16string>& out);

/// Opens the entry `fileRef` of a listing, its stream `stream` (empty: the file's data).
[[nodiscard]] DiskStatus openDiskFile(const DiskVolume& volume, std::uint64_t fileRef, std::u16string_view stream,
                                      DiskFile& out);

/// Opens `path` from the root ('/' or '\' between components, any case; a last component may end
/// in ":stream"). NotFound when the volume, read in full, has no such file; Damaged when it could
/// not be read in full and the file was not in what was read.
[[nodiscard]] DiskStatus openDiskPath(const DiskVolume& volume, std::u16string_view path, DiskFile& out);

/// Fills `room` from `offset` of the file, straight from the image where its data is stored as
/// is; `done` gets the count (fewer at the end of the file).
[[nodiscard]] DiskStatus readDiskFile(const DiskVolume& volume, const DiskFile& file, std::uint64_t offset,
                                      std::span<std::byte> room, std::size_t& done);
