#include "registry/hive_logs.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include "disk/byte_source.h"
#include "evidence/log_names.h"
#include "hive/base_block.h"
#include "hive/log_replay.h"
#include "platform/file.h"

namespace {

// A log is read whole, up to this size: entries past it are not applied.
constexpr std::uint64_t kMaxLogFile = std::uint64_t{1} << 32;

// Reads the whole file at `path`, at most `limit` bytes of it; false when it cannot be read.
bool readWhole(std::u16string_view path, std::size_t limit, OwnedBytes& out) {
  ByteSource source;
  if (!openByteSource(path, source)) return false;
  const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(source.size, limit));
  OwnedBytes bytes;
  bool ok = reserveBytes(bytes, size);
  std::size_t done = 0;
  if (ok && size != 0) ok = readSourceAt(source, 0, {bytes.data.get(), size}, done) == 0;
  closeByteSource(source);
  if (!ok) return false;
  bytes.size = done;
  out = std::move(bytes);
  return true;
}

}  // namespace

void readHiveLogs(std::u16string_view hivePath, HiveLogs& logs) {
  const std::size_t cut = folderPartLength(hivePath);
  const std::u16string_view folder = hivePath.substr(0, cut);
  const std::u16string_view hiveName = hivePath.substr(cut);
  std::vector<std::u16string> names;
  if (listSourceFolder(folder, names) != 0) {
    // A folder that may not be listed: its logs can still be opened by their usual names.
    for (std::u16string_view suffix : kLogSuffixes) names.push_back(std::u16string(hiveName) + std::u16string(suffix));
  }
  const std::size_t limit = static_cast<std::size_t>(std::min<std::uint64_t>(kMaxLogFile, std::numeric_limits<std::size_t>::max()));
  logs.paths.clear();
  logs.bytes.clear();
  for (std::u16string_view suffix : kLogSuffixes) {
    const std::u16string name = logName(names, hiveName, suffix);
    logs.paths.push_back(name.empty() ? std::u16string() : std::u16string(folder) + name);
    logs.bytes.emplace_back();
    if (!name.empty() && !readWhole(logs.paths.back(), limit, logs.bytes.back())) logs.bytes.back() = OwnedBytes{};
  }
}

void replayHiveLogs(std::u16string_view hivePath, HiveImage& image, HiveOpenReport& report) {
  if (!hiveIsDirty(bytesOf(image).first(kBaseBlockSize))) return;
  HiveLogs logs;
  readHiveLogs(hivePath, logs);
  std::vector<Bytes> spans;
  for (const OwnedBytes& bytes : logs.bytes) spans.push_back(bytesOf(bytes));
  LogReplay replay;
  replayLogs(image, spans, replay);
  report.dirty = replay.dirty;
  for (std::size_t index : replay.applied) report.appliedLogs.push_back(logs.paths[index]);
}
