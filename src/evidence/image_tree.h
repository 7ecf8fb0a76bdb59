#pragma once
// A disk or volume image searched as a folder is: its volumes side by side ("p1", "p2", ...) at
// the top of the tree, or one volume alone ("/h IMAGE#pN", or an image without a partition
// table). A path is shown as IMAGE#pN/path (IMAGE#/path for a volume image), as the hive reader
// opens it. A partition with no file system read here is kept aside, named for what it is.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "disk/byte_source.h"
#include "disk/image_path.h"
#include "disk/partition_kind.h"
#include "platform/folder.h"

struct TreeVolume {
  std::u16string label;                       ///< "pN"; empty for a volume image
  std::shared_ptr<const ImageVolume> volume;  ///< null: its file system could not be read
};

struct SkippedPartition {
  std::uint32_t number = 0;
  PartitionKind kind = PartitionKind::Other;
};

struct FolderCache;

struct ImageTree {
  std::u16string image;             ///< the image file as typed
  std::vector<TreeVolume> volumes;  ///< in the table's order
  bool oneVolume = false;           ///< the tree's paths lie in volumes[0] alone, without its label
  std::vector<SkippedPartition> skipped;
  /// Set by any listing or opening that met a part of a volume it could not read; shared by the
  /// copies of the tree, and set from the search's threads.
  std::shared_ptr<std::atomic<bool>> partial = std::make_shared<std::atomic<bool>>(false);
  /// Each folder listed once, as the search and every file opened in it ask for it.
  std::shared_ptr<FolderCache> folders;
};

/// Opens what `path` names as an image tree: a file that is not a hive but holds a disk or a
/// volume (told by its content), or IMAGE#pN / IMAGE#/ naming one volume of one. False (`out`
/// untouched) when it names none.
[[nodiscard]] bool openImageTree(std::u16string_view path, ImageTree& out);

/// The entries of the folder at the tree path `path`; a named stream of a file is an entry of its
/// own, "name:stream". Returns 0 or a non-zero error; `entries` is untouched on failure.
[[nodiscard]] std::uint32_t listImageTree(const ImageTree& tree, std::u16string_view path,
                                          std::vector<FolderEntry>& entries);

/// Opens the file (or "name:stream") at the tree path `path`. False when it cannot be opened.
[[nodiscard]] bool openImageTreeFile(const ImageTree& tree, std::u16string_view path, ByteSource& out);

/// The tree path as shown: the image as typed, '#', then the volume's label and the path inside it.
[[nodiscard]] std::u16string shownImagePath(const ImageTree& tree, std::u16string_view path);

/// The name of a partition's kind as the inventory shows it ("microsoft-reserved", ...).
[[nodiscard]] std::u16string_view partitionKindName(PartitionKind kind);
