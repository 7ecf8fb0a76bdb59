#pragma once
// Recovery of a dirty hive from the transaction logs beside its file, in memory, as Windows does
// when it loads a hive: the hive file and its logs are only read.
#include <string>
#include <string_view>
#include <vector>

#include "hive/hive_image.h"

/// What recovery did, for the user.
struct HiveRecovery {
  bool dirty = false;                        ///< the hive as stored needed its logs
  std::vector<std::u16string> appliedLogs;   ///< each log applied: the hive's folder as typed and its own name
};

/// When the hive in `image` (read from `hivePath`) is dirty, finds its logs (NAME.LOG, NAME.LOG1,
/// NAME.LOG2, the name matched without regard to case) and applies those that belong to it.
/// A clean hive is left as it is, whatever logs lie beside it.
void recoverHive(std::u16string_view hivePath, HiveImage& image, HiveRecovery& recovery);
