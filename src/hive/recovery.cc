#include "hive/recovery.h"

#include "hive/base_block.h"
#include "hive/hive_file.h"

void recoverHive(std::u16string_view hivePath, HiveImage& image, HiveRecovery& recovery) {
  (void)hivePath;
  recovery.dirty = hiveIsDirty(imageBytes(image).first(kBaseBlockSize));
}
