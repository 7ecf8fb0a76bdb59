#pragma once
// A file inside a disk image named as one path: IMAGE#pN/PATH (partition N as the table numbers
// it) or IMAGE#/PATH (a volume image without a table), '/' or '\' inside, any case. The image and
// its file system are opened together and kept together (ImageVolume), shared by every file read
// from them, so that each file's reads go straight to the image.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "disk/disk_volume.h"

struct ImagePathParts {
  std::u16string image;
  bool wholeVolume = false;  ///< "#/": the image is one volume
  std::uint32_t partition = 0;
  std::u16string inner;      ///< the path inside the volume
};

/// Each reading of `path` as IMAGE#pN/PATH or IMAGE#/PATH, the longest image name first; empty
/// when it holds no '#' followed so.
[[nodiscard]] std::vector<ImagePathParts> imagePathReadings(std::u16string_view path);

struct ImageVolume {
  ImageSource image;
  DiskVolume volume;  ///< reads through `image`, beside it
  ImageVolume() = default;
  ImageVolume(const ImageVolume&) = delete;  // the volume points at the image beside it
  ImageVolume& operator=(const ImageVolume&) = delete;
  ~ImageVolume() { closeImage(image); }
};

/// Opens the image `image` and the file system of its partition `partition` (`wholeVolume`: the
/// image is one volume without a table). NotFound when the image cannot be opened or has no such
/// partition, or the partition no file system read here; Damaged or ReadFailed as the readers say.
[[nodiscard]] DiskStatus openImageVolume(std::u16string_view image, bool wholeVolume, std::uint32_t partition,
                                         std::shared_ptr<const ImageVolume>& out);

/// The names in the folder `path` names inside an image (a trailing separator allowed). NotFound
/// when no reading of it names an image holding that folder.
[[nodiscard]] DiskStatus listImageFolder(std::u16string_view path, std::vector<std::u16string>& names);

/// Opens the file `path` names inside an image: its volume and the file in it. NotFound when no
/// reading of it names an image file with that partition and that file; Damaged or ReadFailed
/// when the image could not be read on the way.
[[nodiscard]] DiskStatus openImagePath(std::u16string_view path, std::shared_ptr<const ImageVolume>& volume,
                                       DiskFile& file);
