#pragma once
// Where the bytes of a disk or volume image come from: one file, the pieces of a split raw image
// read as one (NAME.001, NAME.002, ... or NAME.000, NAME.001, ...), or a span in memory (tests,
// fuzzing). Every reader above asks for bytes at an offset here and nowhere else, so nothing
// outside the image is ever read.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "disk/disk_status.h"
#include "platform/file.h"

enum class ImageKind : std::uint8_t { Memory, File, Split, Container };

struct Container;

struct ImagePiece {
  OsFile file;
  std::uint64_t start = 0;  ///< its first byte's offset in the image
  std::uint64_t size = 0;
};

struct ImageSource {
  ImageKind kind = ImageKind::Memory;
  std::span<const std::byte> memory;  ///< Memory: the image itself, owned by the caller
  std::vector<ImagePiece> pieces;     ///< File: one; Split: in order
  std::shared_ptr<const Container> container;  ///< Container: an E01, VHD, ... (disk/container.h)
  std::uint64_t size = 0;
};

/// An image over `bytes`, which must outlive it.
[[nodiscard]] ImageSource memoryImage(std::span<const std::byte> bytes);

/// An image of the disk that `container` holds.
[[nodiscard]] ImageSource containerImage(std::shared_ptr<const Container> container);

/// Opens the file at `path`: a container (disk/container.h), told by its content, is read as the
/// disk it holds (Damaged when its tables are unsound); otherwise a name ending in three or more digits (".001", ".000") whose next
/// piece lies beside it is opened with all its pieces, up to the first number missing. ReadFailed
/// (`out` untouched) when a piece cannot be opened. Close it with closeImage.
[[nodiscard]] DiskStatus openImageFile(std::u16string_view path, ImageSource& out);

/// The name of the piece after `path` ("x.001" -> "x.002", "x.099" -> "x.100"), or an empty text
/// when `path` does not end in a piece number.
[[nodiscard]] std::u16string nextPieceName(std::u16string_view path);

/// Fills all of `room` from `offset` on. Damaged when the range passes the image's end (a
/// structure named bytes the image does not hold), ReadFailed when the OS fails or a file is
/// shorter than when it was opened. Threads may read one image at once.
[[nodiscard]] DiskStatus readImageAt(const ImageSource& image, std::uint64_t offset, std::span<std::byte> room);

void closeImage(ImageSource& image);
