#pragma once
// Log replay: a dirty hive brought up to date in memory from its transaction logs, as Windows does
// when it loads a hive. Pure: the primary image and the logs come in as bytes, and only the image
// changes. Finding the logs and reading them is the registry layer's business (hive_logs.h).
#include <cstddef>
#include <span>
#include <vector>

#include "hive/byte_cursor.h"
#include "hive/hive_image.h"

/// What a replay did.
struct LogReplay {
  bool dirty = false;                ///< the hive as stored needed its logs
  std::vector<std::size_t> applied;  ///< each log applied, as its index in the logs given, in order
};

/// When the hive in `image` is dirty, applies those of `logs` that belong to it, and seals the
/// image's base block when one was applied. `logs` come in the order an old-format log is tried
/// (NAME.LOG1, NAME.LOG2, NAME.LOG); an empty span, or bytes that are no log, stand for a log
/// that is missing. A clean hive is left as it is, whatever logs are given.
void replayLogs(HiveImage& image, std::span<const Bytes> logs, LogReplay& replay);
