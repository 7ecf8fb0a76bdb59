#pragma once
// A ZIP archive (a collection tool's output) searched as a folder is: its members' names are the
// tree's paths, a folder being every name's leading components; a path is shown as ARCHIVE#path,
// as the hive reader opens it.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "disk/byte_source.h"
#include "disk/zip_archive.h"
#include "platform/folder.h"

/// The archive `path` names, when it is one. False (`out` untouched) when it is not.
[[nodiscard]] bool openZipTree(std::u16string_view path, std::shared_ptr<const ZipArchive>& out);
/// The files and folders directly in `folder` of the archive. Returns 0.
[[nodiscard]] std::uint32_t listZipTree(const ZipArchive& archive, std::u16string_view folder,
                                        std::vector<FolderEntry>& entries);
/// Opens the member at `path`. False (`out` untouched) when it cannot be read.
[[nodiscard]] bool openZipTreeFile(const std::shared_ptr<const ZipArchive>& archive, std::u16string_view path,
                                   ByteSource& out);
