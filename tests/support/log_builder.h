#pragma once
// Writes transaction logs for tests: from a clean "before" hive image and the images it went
// through, the dirty primary and the LOG1/LOG2/LOG contents Windows leaves beside it. Images come
// from hivebuild::buildHive (or any regf bytes); only their hive bins are compared.
//
// New format, one HvLE entry per step (sequence numbers 20, 21, ... continue across steps):
//   const Image before = buildHive(treeA).bytes, mid = buildHive(treeB).bytes, after = ...;
//   std::vector<Entry> entries = entriesBetween({before, mid, after}, 20);
//   Image primary = dirtyPrimary(before, 20);          // sequence numbers 21/20: dirty
//   Image log1 = newFormatLog(before, 20, entries);    // base block 20/20, then the entries
// Replaying log1 onto primary gives after's bins; stopping after entry k gives the k-th state.
// Faults are edits of the records before they are written:
//   entries[1].wrongHash1 = true;  entries[1].sequence += 1;  entries[1].binsSize = 0x80001000;
//   entries[0].binsSize += 512;    entries[0].pages[0].bytes[0] = std::byte{'X'};  (a bad dirty bin)
// Split across two logs: newFormatLog(before, 20, first k entries) as LOG2 and the rest (base
//   sequence 20 + k) as LOG1 - the log with the earlier entries need not be LOG1.
// Entries already applied: entriesBetween({before, older}, 15) as the other log (sequence 15,
//   below the primary's 20): they hold older's pages, which applying them would bring back.
// Old format, one cumulative log per write:
//   OldLog log = oldLogBetween(before, after, 20);      // base block 21/21, DIRT vector, pages
//   log.signature[3] = 't';  log.bitmap.back() |= 0x80;  (faults: edit, then write)
//   Image log1 = oldFormatLog(log);
// Also: dirtyPrimary(before, 20, PrimaryBase::BadChecksum / Torn) for a base block to recover
// from a log; fromAnotherHive(log) for a log whose base block belongs elsewhere; notALog() for a
// file beside the hive that is no log; an empty Image for an empty log.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace logbuild {

using Image = std::vector<std::byte>;

inline constexpr std::size_t kSector = 512;
inline constexpr std::size_t kPage = 4096;

/// Bytes to write at `offset` from the start of the hive bins.
struct Page {
  std::uint32_t offset = 0;
  Image bytes;
};

/// One new-format log entry before it is written. Every field is written as it stands, so any
/// of them may be set to a wrong value.
struct Entry {
  std::uint32_t sequence = 0;
  std::uint32_t binsSize = 0;   ///< the hive bins data size after this entry
  std::uint32_t flags = 0;
  std::vector<Page> pages{};    ///< references and pages, in this order
  bool wrongHash1 = false;      ///< store Hash-1 with one bit flipped
  bool wrongHash2 = false;      ///< store Hash-2 with one bit flipped
  std::optional<std::uint32_t> sizeField{};       ///< written as the entry's Size (Hash-2 covers it)
  std::optional<std::uint32_t> pageCountField{};  ///< written as its dirty pages count
};

/// The whole 4096-byte pages of the bins where `to` differs from `from`, in runs of adjacent
/// pages, plus every page of `to` past the end of `from`'s bins.
std::vector<Page> changedPages(const Image& from, const Image& to);

/// One entry that turns `from` into `to`: its changed pages and `to`'s bins size.
Entry entryBetween(const Image& from, const Image& to, std::uint32_t sequence);

/// One entry per step from states[i] to states[i + 1], numbered from `firstSequence` up.
std::vector<Entry> entriesBetween(const std::vector<Image>& states, std::uint32_t firstSequence);

/// A new-format log: the first sector is `primary`'s base block with file type 6 and both
/// sequence numbers set to `sequence` (checksum recomputed), then the entries, each padded with
/// zeros so that the next starts at a multiple of 4096 in the file as Windows writes them; Hash-1
/// covers the padding.
Image newFormatLog(const Image& primary, std::uint32_t sequence, std::span<const Entry> entries);

/// The bytes of one entry written at `fileOffset` of a log (for fuzz seeds and hand-made logs).
Image entryBytes(const Entry& entry, std::size_t fileOffset = kSector);

/// An old-format log before it is written.
struct OldLog {
  Image baseBlock;                           ///< the first sector, 512 bytes
  std::array<char, 4> signature{'D', 'I', 'R', 'T'};
  std::vector<std::uint8_t> bitmap;          ///< bit i (LSB first): 512-byte page i is dirty
  std::vector<Image> pages;                  ///< 512 bytes each, one per set bit, in bit order
};

/// The cumulative log that turns `before` into `after`: `before`'s base block with file type 1,
/// both sequence numbers `sequence + 1` and `after`'s bins size; a bitmap of after's bins size
/// / 512 bits with the 8 bits of each changed 4096-byte page set; the pages from `after`.
OldLog oldLogBetween(const Image& before, const Image& after, std::uint32_t sequence);

/// Sector 0 the base block, sector 1 on the dirty vector (signature and bitmap, padded to a
/// sector), then the pages.
Image oldFormatLog(const OldLog& log);

enum class PrimaryBase : std::uint8_t {
  Dirty,        ///< sequence numbers sequence + 1 / sequence, checksum right
  BadChecksum,  ///< as Dirty, checksum wrong
  Torn,         ///< "regf" kept, the rest of the first sector garbled, checksum wrong
};

/// `before` as Windows leaves it when a write stopped after the log was written.
Image dirtyPrimary(const Image& before, std::uint32_t sequence, PrimaryBase state = PrimaryBase::Dirty);

/// The log (either format) with the base block of another hive: its last written time one day
/// later and another file name, checksum right; sequence numbers and entries untouched, so only
/// the identity tells it apart.
Image fromAnotherHive(Image log);

/// A file that is no log (a few lines of text, 1 KB).
Image notALog();

}  // namespace logbuild
