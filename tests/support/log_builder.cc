/*
 * Turns pairs of hive images into log bytes by comparing their bins page by page. changedPages
 * feeds both formats: entryBetween wraps its runs in an entry that entryBytes serialises and
 * hashes, while oldLogBetween cuts them into sectors and marks each in a bitmap. The descriptions
 * stay editable until newFormatLog or oldFormatLog writes them, so a test can plant a fault in
 * between. Whatever alters a base block must recompute its checksum afterwards.
 */
#include "support/log_builder.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "hive/marvin32.h"
#include "support/hive_builder.h"

namespace logbuild {

namespace {

using hivebuild::fixChecksum;
using hivebuild::getU32;
using hivebuild::kBinsStart;
using hivebuild::putU32;

// One day in FILETIME ticks of 100 ns: 86,400 s times 10,000,000.
constexpr std::uint64_t kDay = 864'000'000'000ull;

// An image no longer than its base block has 0 bytes of bins; the test keeps the unsigned
// subtraction from wrapping.
std::size_t binsSizeOf(const Image& image) { return image.size() > kBinsStart ? image.size() - kBinsStart : 0; }

std::uint64_t getU64(const Image& bytes, std::size_t at) {
  return getU32(bytes, at) | static_cast<std::uint64_t>(getU32(bytes, at + 4)) << 32;
}

void putU64(Image& bytes, std::size_t at, std::uint64_t value) {
  putU32(bytes, at, static_cast<std::uint32_t>(value));
  putU32(bytes, at + 4, static_cast<std::uint32_t>(value >> 32));
}

// Only `from` is bounds-checked, so the caller must know that `to` holds the whole page. A page
// past the end of `from` counts as changed.
bool samePage(const Image& from, const Image& to, std::size_t at) {
  return at + kPage <= from.size() && std::memcmp(from.data() + at, to.data() + at, kPage) == 0;
}

// The first sector of `primary`'s base block as a log carries it.
Image logBaseBlock(const Image& primary, std::uint32_t fileType, std::uint32_t sequence) {
  Image block(primary.begin(), primary.begin() + static_cast<std::ptrdiff_t>(std::min(kSector, primary.size())));
  // A primary shorter than a sector is filled up with zeros, so the field writes below stay in
  // bounds.
  block.resize(kSector);
  putU32(block, 4, sequence);
  putU32(block, 8, sequence);
  putU32(block, 28, fileType);
  fixChecksum(block);
  return block;
}

std::uint64_t hashOf(const Image& bytes, std::size_t at, std::size_t size) {
  return marvin32(reinterpret_cast<const std::uint8_t*>(bytes.data()) + at, size, kLogEntrySeed);
}

}  // namespace

std::vector<Page> changedPages(const Image& from, const Image& to) {
  std::vector<Page> pages;
  for (std::size_t at = kBinsStart; at + kPage <= to.size(); at += kPage) {
    if (samePage(from, to, at)) continue;
    const auto offset = static_cast<std::uint32_t>(at - kBinsStart);
    // A page that starts where the last run ends extends it: changed pages at 0, 4096 and 12288
    // give a run of 8192 bytes at 0 and one of 4096 at 12288.
    if (!pages.empty() && pages.back().offset + pages.back().bytes.size() == offset) {
      pages.back().bytes.insert(pages.back().bytes.end(), to.begin() + static_cast<std::ptrdiff_t>(at),
                                to.begin() + static_cast<std::ptrdiff_t>(at + kPage));
    } else {
      pages.push_back({offset, Image(to.begin() + static_cast<std::ptrdiff_t>(at),
                                     to.begin() + static_cast<std::ptrdiff_t>(at + kPage))});
    }
  }
  return pages;
}

Entry entryBetween(const Image& from, const Image& to, std::uint32_t sequence) {
  Entry entry;
  entry.sequence = sequence;
  entry.binsSize = static_cast<std::uint32_t>(binsSizeOf(to));
  entry.pages = changedPages(from, to);
  return entry;
}

std::vector<Entry> entriesBetween(const std::vector<Image>& states, std::uint32_t firstSequence) {
  std::vector<Entry> entries;
  // Written as i + 1 < size so that an empty list does not wrap; fewer than two states give no
  // entries.
  for (std::size_t i = 0; i + 1 < states.size(); ++i) {
    entries.push_back(entryBetween(states[i], states[i + 1], firstSequence + static_cast<std::uint32_t>(i)));
  }
  return entries;
}

Image entryBytes(const Entry& entry, std::size_t fileOffset) {
  std::size_t size = 40 + 8 * entry.pages.size();
  for (const Page& page : entry.pages) size += page.bytes.size();
  // The end in the file, not the entry's length, is rounded up. One 4096-byte page at file offset
  // 512 needs 40 + 8 + 4096 = 4144 bytes, ending at 4656; rounded to 8192, the entry is 7680 bytes
  // long.
  size = (fileOffset + size + kPage - 1) / kPage * kPage - fileOffset;
  Image out(size);
  std::memcpy(out.data(), "HvLE", 4);
  // An override changes only the stored number; the buffer keeps its real length.
  putU32(out, 4, entry.sizeField.value_or(static_cast<std::uint32_t>(size)));
  putU32(out, 8, entry.flags);
  putU32(out, 12, entry.sequence);
  putU32(out, 16, entry.binsSize);
  putU32(out, 20, entry.pageCountField.value_or(static_cast<std::uint32_t>(entry.pages.size())));
  std::size_t ref = 40;
  std::size_t data = 40 + 8 * entry.pages.size();
  for (const Page& page : entry.pages) {
    putU32(out, ref, page.offset);
    putU32(out, ref + 4, static_cast<std::uint32_t>(page.bytes.size()));
    ref += 8;
    if (!page.bytes.empty()) std::memcpy(out.data() + data, page.bytes.data(), page.bytes.size());
    data += page.bytes.size();
  }
  // Hash-1 must be stored first, because Hash-2 covers bytes 0 to 31 and so includes it. A flipped
  // Hash-1 is therefore still matched by Hash-2, and each fault can be tested alone.
  putU64(out, 24, hashOf(out, 40, size - 40) ^ (entry.wrongHash1 ? 1u : 0u));
  putU64(out, 32, hashOf(out, 0, 32) ^ (entry.wrongHash2 ? 1u : 0u));
  return out;
}

Image newFormatLog(const Image& primary, std::uint32_t sequence, std::span<const Entry> entries) {
  Image out = logBaseBlock(primary, 6, sequence);
  for (const Entry& entry : entries) {
    // The padding depends on where the entry starts, so the log's current length is passed as its
    // offset.
    const Image bytes = entryBytes(entry, out.size());
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  return out;
}

OldLog oldLogBetween(const Image& before, const Image& after, std::uint32_t sequence) {
  OldLog log;
  log.baseBlock = logBaseBlock(before, 1, sequence + 1);
  putU32(log.baseBlock, 40, static_cast<std::uint32_t>(binsSizeOf(after)));
  fixChecksum(log.baseBlock);
  // One bit per sector: 8192 bytes of bins take 16 bits, or 2 bytes.
  log.bitmap.assign(binsSizeOf(after) / kSector / 8, 0);
  for (const Page& run : changedPages(before, after)) {
    for (std::size_t at = 0; at < run.bytes.size(); at += kSector) {
      // Runs are whole pages in ascending order, so a changed page at 4096 sets bits 8 to 15, and
      // the sectors are added in bit order.
      const std::size_t bit = (run.offset + at) / kSector;
      log.bitmap[bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8));
      log.pages.emplace_back(run.bytes.begin() + static_cast<std::ptrdiff_t>(at),
                             run.bytes.begin() + static_cast<std::ptrdiff_t>(at + kSector));
    }
  }
  return log;
}

Image oldFormatLog(const OldLog& log) {
  Image out = log.baseBlock;
  out.resize(kSector);
  for (const char c : log.signature) out.push_back(static_cast<std::byte>(c));
  for (const std::uint8_t bits : log.bitmap) out.push_back(static_cast<std::byte>(bits));
  // Pads the signature and bitmap so that the pages start on a sector boundary.
  out.resize((out.size() + kSector - 1) / kSector * kSector);
  for (const Image& page : log.pages) out.insert(out.end(), page.begin(), page.end());
  return out;
}

Image dirtyPrimary(const Image& before, std::uint32_t sequence, PrimaryBase state) {
  Image out = before;
  putU32(out, 4, sequence + 1);
  putU32(out, 8, sequence);
  switch (state) {
    case PrimaryBase::Dirty:
      fixChecksum(out);
      break;
    case PrimaryBase::BadChecksum:
      fixChecksum(out);
      // Flipping a bit of the freshly computed checksum guarantees a mismatch.
      putU32(out, 508, getU32(out, 508) ^ 0x00010000u);
      break;
    case PrimaryBase::Torn:
      // A base block half written: versions, root cell and sizes all garbage.
      for (std::size_t at = 4; at < 508; at += 4) putU32(out, at, 0x5A5A0000u + static_cast<std::uint32_t>(at));
      // Computed over the garbage first, so the flip below cannot match by chance.
      fixChecksum(out);
      putU32(out, 508, getU32(out, 508) ^ 0x00010000u);
      break;
  }
  return out;
}

Image fromAnotherHive(Image log) {
  if (log.size() < kSector) return log;
  putU64(log, 12, getU64(log, 12) + kDay);
  const char16_t name[] = u"\\other\\other.hiv";
  for (std::size_t i = 0; i < 32; ++i) {
    // Zeros after the name clear all 64 bytes of the field, leaving nothing of a longer old name.
    const char16_t unit = i < sizeof name / 2 ? name[i] : u'\0';
    hivebuild::putU16(log, 48 + 2 * i, static_cast<std::uint16_t>(unit));
  }
  fixChecksum(log);
  return log;
}

Image notALog() {
  Image out;
  while (out.size() < 1024) {
    for (const char c : std::string_view("Not a transaction log: a line of text.\n")) out.push_back(static_cast<std::byte>(c));
  }
  // The 39-byte line is repeated whole, 27 times for 1053 bytes, then cut to size.
  out.resize(1024);
  return out;
}

}  // namespace logbuild
