#pragma once
// State of an open offline hive: the mapped image, the parsed hive, and the open keys.
#include <cstdint>
#include <vector>

#include "hive/hive_file.h"
#include "platform/file.h"

struct OfflineHive {
  bool open = false;
  MappedFile mapped;   ///< the file as mapped; `file.image` views it (or a caller's buffer)
  HiveFile file;
};
