// Recovers a dirty hive held in memory from transaction logs (either format), then walks what it
// became as the hive target does. The input holds the hive and up to two logs:
//   u32 hive size (top bit set: the first log is NAME.LOG, else NAME.LOG1), u32 first log size,
//   the hive, the first log, the second log (NAME.LOG2: the rest of the input, maybe empty).
// The logs are found beside the hive's name as kestrun finds them, so they are written to a
// folder of this process's own; the hive itself never touches the disk.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <span>
#include <string>

#include "hive/base_block.h"
#include "hive/hive_image.h"
#include "hive/recovery.h"
#include "listing/context.h"
#include "listing/walk.h"
#include "platform/utf.h"

namespace {

std::filesystem::path folder;

std::uint32_t u32At(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void writeLog(const char* suffix, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(folder / (std::string("fuzz.hiv") + suffix), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  folder = std::filesystem::temp_directory_path() / ("kestrun-log-fuzz-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(folder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  const std::uint32_t hiveField = u32At(data);
  const std::size_t rest = size - 8;
  const std::size_t hiveSize = std::min<std::size_t>(hiveField & 0x7FFFFFFFu, rest);
  const std::size_t firstSize = std::min<std::size_t>(u32At(data + 4), rest - hiveSize);
  const std::uint8_t* hive = data + 8;
  const std::uint8_t* first = hive + hiveSize;
  const std::uint8_t* second = first + firstSize;
  const bool single = (hiveField & 0x80000000u) != 0;

  std::error_code ignored;
  for (const char* suffix : {".LOG", ".LOG1", ".LOG2"}) std::filesystem::remove(folder / (std::string("fuzz.hiv") + suffix), ignored);
  writeLog(single ? ".LOG" : ".LOG1", first, firstSize);
  writeLog(".LOG2", second, rest - hiveSize - firstSize);

  // Recovery takes what the hive reader hands it: a base block that begins with "regf" at least.
  if (hiveSize < 4096 || std::memcmp(hive, "regf", 4) != 0) return 0;
  HiveImage image;
  if (!resizeImage(image, hiveSize)) return 0;
  std::memcpy(image.data.get(), hive, hiveSize);
  HiveRecovery recovery;
  recoverHive(decodeUtf8((folder / "fuzz.hiv").string()), image, recovery);
  // A clean hive is never changed, whatever logs lie beside it.
  if (!hiveIsDirty({reinterpret_cast<const std::byte*>(hive), hiveSize})) {
    if (image.size != hiveSize || std::memcmp(image.data.get(), hive, hiveSize) != 0) __builtin_trap();
  }

  RegistrySource source;
  OutputWriter writer;
  ListingOptions options;
  ListingContext run{.options = options, .source = source, .writer = writer, .localOffset = 0, .progress = {}, .blockWritten = false};
  run.writer.sink = SinkKind::Discard;
  options.rootName = u"HKEY_HIVE";
  options.includeSubkeys = true;
  run.source.kind = SourceKind::Hive;
  if (openHiveImage(run.source, imageBytes(image)) != ERROR_SUCCESS) return 0;
  listKey(run, u"");
  // With "/u" as well: the deleted records of the recovered image, in its bins and past them.
  options.includeDeleted = true;
  findDeletedRecords(run.source);
  listKey(run, u"");
  closeHive(run.source);
  return 0;
}
