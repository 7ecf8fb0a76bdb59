#pragma once
// Transaction logs and their replay onto a hive image in memory.
//
// Old format:  sector 0 base block copy (file type 1 or 2) | "DIRT" + bitmap, one bit per 512 bytes
//              of the bins | one 512-byte page per set bit, from the next sector on.
// New format:  sector 0 base block copy (file type 6) | entries from offset 512, each a multiple
//              of 512 bytes: "HvLE", size, flags, sequence, bins size, page count, Hash-1, Hash-2,
//              page references (bins offset, size), the pages.
// Everything read from a log is checked before use: a damaged or hostile log stops its replay, it
// never makes the replay read outside the log or grow the hive without bound.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "hive/base_block.h"
#include "hive/byte_cursor.h"
#include "hive/hive_image.h"

enum class LogFormat : std::uint8_t { NotALog, Old, New };

/// The format of a log whose first sector is a valid base block copy (checksum right, both
/// sequence numbers equal, file type of a log); NotALog for anything else.
LogFormat logFormatOf(Bytes log);

/// The last written times that tell which logs belong to a hive.
struct HiveTimes {
  bool baseValid = false;
  std::uint64_t own = 0;       ///< the base block's field, read even when the block is invalid
  std::uint64_t firstBin = 0;  ///< the copy in the first bin's header; 0 when there is none
};

HiveTimes hiveTimes(const HiveImage& image);

/// True when the log's base block names the hive: its last written time equals that of a valid
/// base block; when the base block is invalid, either the first bin's copy or the time still in
/// the damaged block's own field. That field usually survives a torn write (the tear garbles part
/// of the block, rarely every field), and a log whose time equals it to the 100 ns is this hive's:
/// such an equality does not happen by chance.
bool logBelongsToHive(Bytes log, const HiveTimes& hive);

/// Largest hive bins data size a log may give the hive (a size past it stops the replay).
inline constexpr std::uint32_t kMaxLogBinsSize = 0x80000000u;

/// A new-format entry that passed every check.
struct LogEntry {
  std::size_t at = 0;  ///< offset of the entry in the log
  std::uint32_t size = 0;
  std::uint32_t flags = 0;
  std::uint32_t sequence = 0;
  std::uint32_t binsSize = 0;
  std::uint32_t pageCount = 0;
};

/// The entries of a new-format log from its start up to the first that is damaged (signature,
/// size, hashes, bins size, page references) or does not continue the sequence of the one before.
std::vector<LogEntry> validEntries(Bytes log);

/// Writes the entry's pages into `image`, first growing its bins to the entry's size; the hive's
/// base block takes the entry's sequence number, size and flag. False (nothing written) when the
/// memory for the new size is not there. `dirtyPages` gets a mark for each 4096-byte page written.
[[nodiscard]] bool applyEntry(Bytes log, const LogEntry& entry, HiveImage& image,
                              std::vector<std::uint8_t>& dirtyPages);

/// Replaces each bin header at a page written by the replay that is not a valid bin with an empty
/// 4096-byte bin, so that the bins after it stay reachable.
void replaceInvalidDirtyBins(HiveImage& image, const std::vector<std::uint8_t>& dirtyPages);

/// Applies an old-format log: the hive grows to the log's bins size, then takes its dirty pages, run by
/// run; a run that starts a bin must start a valid one, else the replay stops there (the runs
/// before it stay applied). False when the log's layout does not fit the log (nothing applied).
[[nodiscard]] bool applyOldLog(Bytes log, HiveImage& image);

/// Puts the log's base block copy in place of the hive's (file type back to primary).
void takeBaseBlock(Bytes log, HiveImage& image);

/// After a replay: both sequence numbers `sequence`, the checksum made right.
void sealBaseBlock(HiveImage& image, std::uint32_t sequence);
