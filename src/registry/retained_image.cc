/*
 * Moves one image from a closing hive to the retained slot and on to the next opening, without
 * copying it.
 */
#include "registry/retained_image.h"

#include <utility>

bool takeRetainedImage(FileImage& retained, std::u16string_view path, bool withLogs, FileImage& out) {
  FileImage kept = std::move(retained);
  // Moving need not null `image.data`, which both functions test to tell an empty image.
  retained = FileImage{};
  if (kept.image.data == nullptr || kept.path != path || kept.withLogs != withLogs ||
      !hiveFileUnchanged(path, kept.stamp)) {
    return false;  // `kept` is freed here
  }
  out = std::move(kept);
  return true;
}

void retainImage(FileImage& closing, FileImage& retained) {
  if (closing.image.data == nullptr) return;
  retained = std::move(closing);
  closing = FileImage{};
}
