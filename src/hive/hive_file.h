#pragma once
// A regf hive image: its base block, the run of valid hive bins that follows it, and a map of
// where every cell of those bins starts.
//
//   file offset 0      base block, 4096 bytes: "regf", versions, root cell offset, ...
//   file offset 4096   hive bins: "hbin", own offset, size (a multiple of 4096), cells...
//
// Every cell offset in the hive is relative to the first bin. The cell index is what lets `cellAt`
// turn down an offset that points into the middle of a cell. A bin's cells are mapped the first
// time an offset in that bin is looked up: opening a hive reads only the bin headers, and a bin is
// walked just before its cells are read (so they are in cache then). HiveFile only views the
// image; whoever opened it keeps the bytes alive (the copy read from the hive file, or the buffer
// of a test or of the fuzzer).
//
// What follows the bins in the file, the tail, is read only by the search for deleted records: a
// hive file is not always shrunk with its hive, and older records can survive there. The tail is
// read as if the bins went on (hive offset = file offset - 4096), so that records there name one
// another by the offsets they were written with.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "hive/base_block.h"
#include "hive/bin.h"
#include "hive/byte_cursor.h"
#include "hive/hive_status.h"
#include "platform/memory.h"

inline constexpr std::uint32_t kNoCell = 0xFFFFFFFFu;  ///< an offset that points nowhere

/// Where the cells of `bins` start. It fills itself: a bin's cells are mapped by the first lookup
/// of an offset in that bin, so lookups change it even through a const HiveFile.
///
/// The rule for threads reading one hive: each reads through a view of its own (a copy of the
/// HiveFile, with its own open keys and caches above it), over the one image, which nobody writes
/// while they read. The cell index is the one thing the views share: copies of a HiveFile hold the
/// same index, and the threads fill it together without a lock. A bin's bits are written only by
/// the thread that claims its mark, and are read only once the mark says they are complete (a bit
/// already set is true whenever it is seen). Nothing else may be filled on first use in shared state.
struct SelfFillingCellIndex {
  /// One bit per 8 bytes of `bins`: a cell starts here. Straight from the OS, as it spans the hive.
  std::vector<std::uintptr_t, BlockAllocator<std::uintptr_t>> cellStarts;
  std::vector<std::uint8_t> binMapped;     ///< per 4096-byte page: a CellIndexMark of its bin
};

inline constexpr std::size_t kCellIndexWordBits = sizeof(std::uintptr_t) * 8;

/// The state of a bin in the cell index. A bin's bits are whole words of their own: a bin spans a
/// multiple of 4096 bytes, and a word covers 8 * kCellIndexWordBits bytes, which divides 4096.
enum CellIndexMark : std::uint8_t { kBinUnmapped = 0, kBinMapping = 1, kBinMapped = 2 };

/// binOfPage of a page in an unreadable range: no cell there is read as a live one.
inline constexpr std::uint32_t kUnreadablePage = 0xFFFFFFFFu;

struct HiveFile {
  Bytes image;                           ///< the whole file
  Bytes bins;                            ///< the bins, unreadable ranges among them; cell offsets index this
  Bytes tail;                            ///< what follows the bins, up to the last 32-bit offset
  std::uint32_t rootCell = kNoCell;
  std::uint32_t minorVersion = 0;
  bool damaged = false;                  ///< a bin header within the announced size was damaged
  /// Where the bins end by the base block (a multiple of 4096, within `bins` or the tail): what the
  /// tail holds before it was meant to be bins, not space the hive let go.
  std::uint64_t announcedEnd = 0;
  /// Some of the bins could not be read: a range of them is unreadable, or the bins end before the
  /// size the base block announces (the file was cut short, or nothing readable followed damage).
  bool binsLost = false;
  /// A bin's damaged header or size was read past, every cell of it kept: nothing lost there.
  bool binsHealed = false;
  std::shared_ptr<SelfFillingCellIndex> cellIndex;
  /// Per 4096-byte page: the page where its bin starts, or kUnreadablePage.
  std::vector<std::uint32_t> binOfPage;
};

/// Reads the base block and scans the bins of `image`. A damaged bin header within the size the
/// base block announces does not end the bins: the next valid header is looked for at each
/// following page up to that size. The damaged range is read as a bin when its cells chain
/// exactly up to that next header (its header alone was hit: `binsHealed`); otherwise its pages
/// are unreadable, or, with no valid bin after it, the bins end there (`binsLost`). Either way
/// `damaged` is set. A bin whose size reaches over the valid header of a later bin was given too
/// large a size: it ends there, healed when its cells chain exactly up to it, else lost past the
/// first cell that breaks their chain. A
/// bin whose header is sound but runs past the image (a file cut short) ends the bins, as does
/// anything past the announced size that is not a valid bin; the rest of the image is the tail.
/// Bins that end before the announced size set `binsLost`. NotAHive when
/// the base block is missing or wrong; `out` is untouched then. The root cell is not read here
/// (records are read above this file): whoever lists the hive reads it as a key node and refuses
/// the hive when that fails.
[[nodiscard]] HiveStatus openHiveFile(Bytes image, HiveFile& out);

/// The end (within `bins`) of the bin that starts on page `page`.
[[nodiscard]] std::size_t binEndOf(const HiveFile& hive, std::size_t page);

/// Makes `rest`, the bytes of the file that follow the bins, the tail; cut where hive offsets would
/// pass 32 bits.
void setHiveTail(HiveFile& hive, Bytes rest);

/// Hive offsets of the bins and the tail together: what a deleted record may name.
[[nodiscard]] inline std::uint64_t searchedSize(const HiveFile& hive) { return hive.bins.size() + hive.tail.size(); }

/// Whether a cell starts at `offset` (a multiple of 8 within `bins`), from the cell index when the
/// bin is mapped there; otherwise maps the bin first, or, while another thread maps it, walks the
/// bin's cells itself.
bool isCellStartMappingBin(const HiveFile& hive, std::uint32_t offset);

/// True when a cell (allocated or free) begins at `offset` in a valid bin. Fills the cell index
/// for that bin on its first lookup.
[[nodiscard]] inline bool isCellStartFillingIndex(const HiveFile& hive, std::uint32_t offset) {
  if (offset % kCellAlignment != 0 || offset >= hive.bins.size()) return false;
  const std::size_t unit = offset / kCellAlignment;
  // A set bit is never cleared, so it answers without looking at the bin's mark.
  const std::uintptr_t word = std::atomic_ref(hive.cellIndex->cellStarts[unit / kCellIndexWordBits])
                                  .load(std::memory_order_relaxed);
  return (word >> (unit % kCellIndexWordBits) & 1u) != 0 || isCellStartMappingBin(hive, offset);
}
