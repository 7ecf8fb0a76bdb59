#pragma once
// The transaction logs of a hive file: found beside it by name and read whole, for log replay
// (hive/log_replay.h).
#include <string>
#include <string_view>
#include <vector>

#include "hive/hive_image.h"
#include "registry/records.h"

/// The logs beside a hive, in the order log replay takes them: NAME.LOG1, NAME.LOG2, NAME.LOG.
struct HiveLogs {
  std::vector<std::u16string> paths;  ///< as reported: the hive's folder as typed and the log's own name
  std::vector<OwnedBytes> bytes;      ///< empty for a log that is missing or cannot be read
};

/// Finds the logs of the hive at `hivePath` and reads each whole (up to 4 GiB: entries past that
/// are not applied). A log's name is the hive's name and the suffix exactly if there is one, else
/// one that differs from them only in case (acquisitions often change it).
void readHiveLogs(std::u16string_view hivePath, HiveLogs& logs);

/// When the hive in `image` (read from `hivePath`) is dirty, replays onto it the logs beside it that
/// belong to it, as `report` tells. A clean hive is left as it is and its logs are not read.
void replayHiveLogs(std::u16string_view hivePath, HiveImage& image, HiveOpenReport& report);
