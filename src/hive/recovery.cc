#include "hive/recovery.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

#include "hive/base_block.h"
#include "hive/hive_file.h"
#include "hive/transaction_log.h"
#include "platform/file.h"
#include "text/case_fold.h"

namespace {

// A log is read whole, up to this size: entries past it are not applied.
constexpr std::uint64_t kMaxLogFile = std::uint64_t{1} << 32;

// In the order they are tried for an old-format log: LOG1 first, as Windows does.
constexpr std::array<std::u16string_view, 3> kLogSuffixes{u".LOG1", u".LOG2", u".LOG"};

struct FoundLog {
  std::u16string path;  ///< as reported: the hive's folder as typed and the log's own name
  HiveImage bytes;
  LogFormat format = LogFormat::NotALog;
  std::vector<LogEntry> entries;  ///< new format only
};

// The name beside the hive that is its log with `suffix`: exactly as the hive's name and the
// suffix are written if there is one, else one that differs from them only in case (acquisitions
// often change it). Empty when there is none.
std::u16string logName(const std::vector<std::u16string>& names, std::u16string_view hiveName,
                       std::u16string_view suffix) {
  std::u16string wanted(hiveName);
  wanted.append(suffix);
  std::u16string best;
  for (const std::u16string& name : names) {
    if (name == wanted) return name;
    if (equalFoldAz(name, wanted) && (best.empty() || name < best)) best = name;
  }
  return best;
}

std::vector<FoundLog> findLogs(std::u16string_view hivePath) {
  const std::size_t cut = folderPartLength(hivePath);
  const std::u16string_view folder = hivePath.substr(0, cut);
  const std::u16string_view hiveName = hivePath.substr(cut);
  std::vector<std::u16string> names;
  if (listFolder(folder, names) != 0) {
    // A folder that may not be listed: its logs can still be opened by their usual names.
    for (std::u16string_view suffix : kLogSuffixes) names.push_back(std::u16string(hiveName) + std::u16string(suffix));
  }
  std::vector<FoundLog> logs;
  for (std::u16string_view suffix : kLogSuffixes) {
    const std::u16string name = logName(names, hiveName, suffix);
    if (name.empty()) continue;
    FoundLog log;
    log.path = std::u16string(folder) + name;
    const std::size_t limit = static_cast<std::size_t>(std::min<std::uint64_t>(kMaxLogFile, std::numeric_limits<std::size_t>::max()));
    if (!readWholeFile(log.path, limit, log.bytes)) continue;
    log.format = logFormatOf(imageBytes(log.bytes));
    if (log.format != LogFormat::NotALog) logs.push_back(std::move(log));
  }
  return logs;
}

std::uint32_t baseSequence(const FoundLog& log) { return readBaseBlockFields(imageBytes(log.bytes)).primarySequence; }

// New format: the logs' entries in sequence order, the log with the earlier entries first, from
// the first entry the hive does not hold yet; each log goes on where the one before stopped.
void applyNewLogs(std::vector<FoundLog*> logs, bool baseValid, HiveImage& image, HiveRecovery& recovery) {
  std::erase_if(logs, [](FoundLog* log) {
    log->entries = validEntries(imageBytes(log->bytes));
    return log->entries.empty() || log->entries.front().sequence != baseSequence(*log);
  });
  if (logs.empty()) return;
  std::sort(logs.begin(), logs.end(),
            [](const FoundLog* a, const FoundLog* b) { return a->entries.front().sequence < b->entries.front().sequence; });
  std::uint32_t from = readBaseBlockFields(imageBytes(image)).secondarySequence;
  if (!baseValid) {
    // The base block comes from the log with the latest entries, and only that log is used.
    logs.erase(logs.begin(), logs.end() - 1);
    recoverBaseBlock(imageBytes(logs.front()->bytes), image);
    from = baseSequence(*logs.front());
  }
  std::vector<std::uint8_t> dirtyPages;
  bool started = false;
  std::uint32_t next = 0;
  bool stopped = false;
  for (FoundLog* log : logs) {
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
      if (!applyEntry(imageBytes(log->bytes), entry, image, dirtyPages)) {
        stopped = true;
        break;
      }
      next = entry.sequence + 1;
      used = true;
    }
    if (used) recovery.appliedLogs.push_back(log->path);
    if (stopped) break;
  }
  if (recovery.appliedLogs.empty()) return;
  replaceInvalidDirtyBins(image, dirtyPages);
  sealBaseBlock(image, started ? next - 1 : from);
}

// Old format: the first log, LOG1 before LOG2 before LOG, whose layout holds.
void applyOldLogs(const std::vector<FoundLog*>& logs, bool baseValid, HiveImage& image, HiveRecovery& recovery) {
  for (FoundLog* log : logs) {
    const Bytes bytes = imageBytes(log->bytes);
    std::array<std::byte, kLogBaseBlockSize> primaryBase{};
    std::copy_n(image.data.get(), primaryBase.size(), primaryBase.begin());
    if (!baseValid) recoverBaseBlock(bytes, image);
    if (!applyOldLog(bytes, image)) {
      std::copy(primaryBase.begin(), primaryBase.end(), image.data.get());
      continue;
    }
    sealBaseBlock(image, baseSequence(*log));
    recovery.appliedLogs.push_back(log->path);
    return;
  }
}

}  // namespace

void recoverHive(std::u16string_view hivePath, HiveImage& image, HiveRecovery& recovery) {
  const Bytes base = imageBytes(image).first(kBaseBlockSize);
  if (!hiveIsDirty(base)) return;
  recovery.dirty = true;
  const bool baseValid = baseBlockValid(base);
  const HiveTimes times = hiveTimes(image);
  std::vector<FoundLog> logs = findLogs(hivePath);
  std::vector<FoundLog*> newLogs;
  std::vector<FoundLog*> oldLogs;
  for (FoundLog& log : logs) {
    if (!logBelongsToHive(imageBytes(log.bytes), times)) continue;
    (log.format == LogFormat::New ? newLogs : oldLogs).push_back(&log);
  }
  if (!newLogs.empty()) applyNewLogs(newLogs, baseValid, image, recovery);
  if (recovery.appliedLogs.empty() && !oldLogs.empty()) applyOldLogs(oldLogs, baseValid, image, recovery);
}
