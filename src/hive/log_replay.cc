#include "hive/log_replay.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "hive/base_block.h"
#include "hive/transaction_log.h"

namespace {

struct GivenLog {
  std::size_t index = 0;  ///< among the logs given
  Bytes bytes;
  LogFormat format = LogFormat::NotALog;
  std::vector<LogEntry> entries;  ///< new format only
};

std::uint32_t baseSequence(const GivenLog& log) { return readBaseBlockFields(log.bytes).primarySequence; }

// New format: the logs' entries in sequence order, the log with the earlier entries first, from
// the first entry the hive does not hold yet; each log goes on where the one before stopped.
void applyNewLogs(std::vector<GivenLog*> logs, bool baseValid, HiveImage& image, LogReplay& replay) {
  std::erase_if(logs, [](GivenLog* log) {
    log->entries = validEntries(log->bytes);
    return log->entries.empty() || log->entries.front().sequence != baseSequence(*log);
  });
  if (logs.empty()) return;
  std::sort(logs.begin(), logs.end(),
            [](const GivenLog* a, const GivenLog* b) { return a->entries.front().sequence < b->entries.front().sequence; });
  std::uint32_t from = readBaseBlockFields(bytesOf(image)).secondarySequence;
  if (!baseValid) {
    // The base block comes from the log with the latest entries, and only that log is used.
    logs.erase(logs.begin(), logs.end() - 1);
    takeBaseBlock(logs.front()->bytes, image);
    from = baseSequence(*logs.front());
  }
  std::vector<std::uint8_t> dirtyPages;
  bool started = false;
  std::uint32_t next = 0;
  bool stopped = false;
  for (GivenLog* log : logs) {
    bool used = !baseValid;  // its base block was taken
    for (const LogEntry& entry : log->entries) {
      if (!started) {
        if (entry.sequence < from) continue;  // already in the hive
        started = true;
      } else if (!used && entry.sequence < next) {
        continue;  // applied from the log before
      } else if (entry.sequence != next) {
        break;
      }
      if (!applyEntry(log->bytes, entry, image, dirtyPages)) {
        stopped = true;
        break;
      }
      next = entry.sequence + 1;
      used = true;
    }
    if (used) replay.applied.push_back(log->index);
    if (stopped) break;
  }
  if (replay.applied.empty()) return;
  replaceInvalidDirtyBins(image, dirtyPages);
  sealBaseBlock(image, started ? next - 1 : from);
}

// Old format: the first log, in the order given, whose layout holds.
void applyOldLogs(const std::vector<GivenLog*>& logs, bool baseValid, HiveImage& image, LogReplay& replay) {
  for (GivenLog* log : logs) {
    std::array<std::byte, kLogBaseBlockSize> primaryBase{};
    std::copy_n(image.data.get(), primaryBase.size(), primaryBase.begin());
    if (!baseValid) takeBaseBlock(log->bytes, image);
    if (!applyOldLog(log->bytes, image)) {
      std::copy(primaryBase.begin(), primaryBase.end(), image.data.get());
      continue;
    }
    sealBaseBlock(image, baseSequence(*log));
    replay.applied.push_back(log->index);
    return;
  }
}

}  // namespace

void replayLogs(HiveImage& image, std::span<const Bytes> logs, LogReplay& replay) {
  const Bytes base = bytesOf(image).first(kBaseBlockSize);
  if (!hiveIsDirty(base)) return;
  replay.dirty = true;
  const bool baseValid = baseBlockValid(base);
  const HiveTimes times = hiveTimes(image);
  std::vector<GivenLog> given;
  for (std::size_t i = 0; i < logs.size(); ++i) {
    const LogFormat format = logFormatOf(logs[i]);
    if (format != LogFormat::NotALog) given.push_back({i, logs[i], format, {}});
  }
  std::vector<GivenLog*> newLogs;
  std::vector<GivenLog*> oldLogs;
  for (GivenLog& log : given) {
    if (!logBelongsToHive(log.bytes, times)) continue;
    (log.format == LogFormat::New ? newLogs : oldLogs).push_back(&log);
  }
  if (!newLogs.empty()) applyNewLogs(newLogs, baseValid, image, replay);
  if (replay.applied.empty() && !oldLogs.empty()) applyOldLogs(oldLogs, baseValid, image, replay);
}
