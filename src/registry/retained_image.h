#pragma once
// The image of the hive file last closed, kept for the run's second opening of the same file (the
// start key check opens the hive, then the listing opens it again): while the file is unchanged,
// that opening takes the image instead of reading it and replaying its logs again.
#include <string>
#include <string_view>

#include "hive/hive_image.h"
#include "registry/hive_read.h"

/// A hive image read from a file, and what tells that reading apart.
struct FileImage {
  HiveImage image;
  std::u16string path;    ///< as opened
  bool withLogs = false;  ///< its logs were replayed
  HiveFileStamp stamp;
};

/// Moves `retained` into `out` when it is the image of the file at `path`, read with the same
/// `withLogs`, and the file is unchanged since; true then. Otherwise frees it (before a new copy
/// is made) and returns false.
[[nodiscard]] bool takeRetainedImage(FileImage& retained, std::u16string_view path, bool withLogs, FileImage& out);

/// Keeps the image of a hive being closed as `retained`, in place of the one kept before; a
/// `closing` that holds no image leaves `retained` as it is.
void retainImage(FileImage& closing, FileImage& retained);
