// Replays transaction logs (either format) onto a dirty hive held in memory, then walks what it
// became as the hive target does. The input holds the hive and up to two logs:
//   u32 hive size (top bit set: the first log is NAME.LOG, else NAME.LOG1), u32 first log size,
//   the hive, the first log, the second log (NAME.LOG2: the rest of the input, maybe empty).
// The logs reach the replay as byte spans, in the order kestrun hands them over; nothing touches
// the disk.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "hive/base_block.h"
#include "hive/hive_image.h"
#include "hive/log_replay.h"
#include "listing/context.h"
#include "listing/walk.h"

namespace {

std::uint32_t u32At(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

Bytes bytesAt(const std::uint8_t* data, std::size_t size) { return {reinterpret_cast<const std::byte*>(data), size}; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  const std::uint32_t hiveField = u32At(data);
  const std::size_t rest = size - 8;
  const std::size_t hiveSize = std::min<std::size_t>(hiveField & 0x7FFFFFFFu, rest);
  const std::size_t firstSize = std::min<std::size_t>(u32At(data + 4), rest - hiveSize);
  const std::uint8_t* hive = data + 8;
  const Bytes first = bytesAt(hive + hiveSize, firstSize);
  const Bytes second = bytesAt(hive + hiveSize + firstSize, rest - hiveSize - firstSize);
  const bool single = (hiveField & 0x80000000u) != 0;
  // NAME.LOG1, NAME.LOG2, NAME.LOG.
  const std::array<Bytes, 3> logs = single ? std::array<Bytes, 3>{Bytes{}, second, first}
                                           : std::array<Bytes, 3>{first, second, Bytes{}};

  // Log replay takes what the hive reader hands it: a base block that begins with "regf" at least.
  if (hiveSize < 4096 || std::memcmp(hive, "regf", 4) != 0) return 0;
  HiveImage image;
  if (!resizeBytes(image, hiveSize)) return 0;
  std::memcpy(image.data.get(), hive, hiveSize);
  LogReplay replay;
  replayLogs(image, logs, replay);
  // A clean hive is never changed, whatever logs are given.
  if (!hiveIsDirty(bytesAt(hive, hiveSize))) {
    if (image.size != hiveSize || std::memcmp(image.data.get(), hive, hiveSize) != 0) __builtin_trap();
  }

  RegistrySource source;
  OutputWriter writer;
  ListingOptions options;
  ListingContext listing{.options = options, .source = source, .writer = writer, .localOffset = 0, .progress = {}, .blockWritten = false};
  listing.writer.sink = SinkKind::Discard;
  options.rootName = u"HKEY_HIVE";
  options.includeSubkeys = true;
  listing.source.kind = SourceKind::Hive;
  if (openHiveImage(listing.source, bytesOf(image)) != ERROR_SUCCESS) return 0;
  listKey(listing, u"");
  // With "/u" as well: the deleted records of the replayed image, in its bins and past them.
  options.includeDeleted = true;
  findDeletedRecords(listing.source);
  listKey(listing, u"");
  closeHive(listing.source);
  return 0;
}
