#pragma once
// Where the bytes of a hive, of its logs and of its file's tail come from: a file, or a file inside
// a disk image (disk/image_path.h: IMAGE#pN/PATH), read by its runs straight into the caller's
// memory. The reader above (hive_read.h, hive_logs.h) never asks what holds the bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "disk/disk_volume.h"
#include "platform/file.h"

struct ImageVolume;
struct ZipMember;

struct ByteSource {
  OsFile file;
  std::uint64_t size = 0;  ///< when it was opened: what another process adds later is not read
  std::shared_ptr<const ImageVolume> volume;  ///< set for a file inside a disk image: its volume,
  DiskFile inVolume;                          ///< and the file (or stream) in it
  std::shared_ptr<const ZipMember> inZip;     ///< set for a member of a ZIP archive (ARCHIVE#NAME)
  std::span<const std::byte> memory;          ///< a source over bytes the caller keeps alive
  bool inMemory = false;
};

/// A source that reads `bytes`, which must outlive it (tests, fuzzing).
[[nodiscard]] ByteSource memoryByteSource(std::span<const std::byte> bytes);

/// Opens the plain file at `path` for reading, or else the file inside a disk image that `path`
/// names as IMAGE#pN/PATH or IMAGE#/PATH. False (`out` untouched) when it cannot be opened or
/// is not a plain file. Close it with closeByteSource.
[[nodiscard]] bool openByteSource(std::u16string_view path, ByteSource& out);
/// Opens the entry `fileRef` (as listDiskFolder gives it) of an open image volume, its stream
/// `stream` (empty: its data), sharing the volume with every other source opened from it. False
/// (`out` untouched) when it cannot be opened or is a folder.
[[nodiscard]] bool openVolumeByteSource(const std::shared_ptr<const ImageVolume>& volume, std::uint64_t fileRef,
                                        std::u16string_view stream, ByteSource& out);
/// Reads into `room` from `offset` on until it is full or the source ends; `done` gets the count
/// read. Threads may read one source at different offsets at once. Returns 0 or an OS error.
[[nodiscard]] std::uint32_t readSourceAt(const ByteSource& source, std::uint64_t offset, std::span<std::byte> room,
                                         std::size_t& done);
void closeByteSource(ByteSource& source);

/// The names in the folder `folder` (as platform/file.h's listFolder), or in a folder inside a disk
/// image (IMAGE#pN/PATH/). Returns 0 or a non-zero error; `names` is untouched on failure.
[[nodiscard]] std::uint32_t listSourceFolder(std::u16string_view folder, std::vector<std::u16string>& names);

/// What opening `path` as a file inside a disk image comes to: 0 when it opens, 2
/// (ERROR_FILE_NOT_FOUND) when no image holds it, 1392 (ERROR_FILE_CORRUPT) when the structures on
/// its way could not be read, so that whether it is there is not known.
[[nodiscard]] std::uint32_t imageFileStatus(std::u16string_view path);
inline constexpr std::uint32_t kImageFileDamaged = 1392;
