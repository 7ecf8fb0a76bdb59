/*
 * Turns a set of segment files into one readable medium. openEwf walks the sections of each
 * segment in turn, and the tables found there append to one chunk list, in which a chunk's index
 * is its place on the medium. That order is what readEwfAt relies on: it divides an offset by the
 * chunk size and has readChunk fetch, check and unpack the chunk. Damage met during the walk is
 * recorded in the image rather than ending the open, so the chunks that could be placed stay
 * readable.
 */
#include "disk/ewf_image.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "disk/chunk_threads.h"
#include "disk/inflate.h"

namespace {

constexpr std::size_t kDescriptor = 76;
constexpr std::size_t kFileHeader = 13;
// Bounds no imager comes near: a chain of sections that never ends, a table of more entries than
// a segment could hold, a chunk of more than 64 MiB.
constexpr unsigned kMaxSections = 1u << 20;
// The bound also keeps the chunk size, and the stored length addChunks accepts, within 32 bits.
constexpr std::uint32_t kMaxChunkSize = 64u << 20;
// This comes to 17675, so a segment's index fits the 16 bits it is stored in.
constexpr std::size_t kMaxSegments = 26 * 26 * 26 + 99;

// zlib takes a 32-bit length, so longer input is fed in pieces of at most 1 GiB, each continuing
// the sum of the last.
std::uint32_t adler(DiskBytes b) {
  std::uint32_t sum = static_cast<std::uint32_t>(adler32(0, nullptr, 0));
  while (!b.empty()) {
    const std::size_t n = std::min<std::size_t>(b.size(), 1u << 30);
    sum = static_cast<std::uint32_t>(adler32(sum, reinterpret_cast<const Bytef*>(b.data()), static_cast<uInt>(n)));
    b = b.subspan(n);
  }
  return sum;
}

// The zero after the name must match too, or "table" would also accept a "table2" section.
bool isType(DiskBytes descriptor, const char* type) {
  const std::size_t n = std::strlen(type);
  return hasTag(descriptor, type) && std::to_integer<char>(descriptor[n]) == '\0';
}

struct Table {
  bool sound = false;  ///< header and entries pass their checks
  std::uint64_t base = 0;
  std::vector<std::uint32_t> entries;
  std::uint64_t end = 0;  ///< where the last chunk ends
};

// What a section walk keeps between sections of one image.
struct Walk {
  EwfImage& ewf;
  std::uint16_t segment = 0;
  std::uint64_t sectorsEnd = 0;
  bool pending = false;  ///< a table that failed its checks, waiting for its table2
  Table held;
  bool lost = false;  ///< a table could not be read at all: later chunks cannot be placed
  bool done = false;
};

// Damaged means that the header or the entries could not be had at all. Entries that fail only
// their own checksum still give Ok with `sound` false, so that settlePending can fall back on
// them.
DiskStatus readTable(const ContainerFile& file, std::uint64_t section, Table& out, std::uint64_t sectorsEnd) {
  std::byte header[24];
  const std::uint64_t data = section + kDescriptor;
  if (readContainerFile(file, data, header) != DiskStatus::Ok || adler(DiskBytes(header).first(20)) != le32(header, 20)) {
    return DiskStatus::Damaged;
  }
  const std::uint32_t count = le32(header, 0);
  Table table;
  table.base = le64(header, 8);
  std::vector<std::byte> bytes;
  // The file's size replaces the default limit, since a large table may pass 64 MiB; the range
  // check still holds the count to what the file contains.
  if (readContainerBytes(file, data + 24, 4ull * count, bytes, file.size) != DiskStatus::Ok) return DiskStatus::Damaged;
  table.entries.resize(count);
  for (std::uint32_t i = 0; i < count; ++i) table.entries[i] = le32(bytes, 4ull * i);
  std::byte sum[4];
  table.sound = readContainerFile(file, data + 24 + 4ull * count, sum) == DiskStatus::Ok && adler(bytes) == le32(sum, 0);
  // The last chunk ends where the sectors section before the table ends (EnCase 6 and later), or
  // else at the table itself (older writers put the chunks just before it).
  table.end = sectorsEnd != 0 ? sectorsEnd : section;
  out = std::move(table);
  return DiskStatus::Ok;
}

void addChunks(Walk& w, const Table& table) {
  EwfImage& ewf = w.ewf;
  const ContainerFile& file = ewf.segments[w.segment];
  for (std::size_t i = 0; i < table.entries.size(); ++i) {
    EwfChunk chunk;
    chunk.segment = w.segment;
    chunk.compressed = (table.entries[i] >> 31) != 0;
    // With base 0x1000, entry 0x80000064 is a compressed chunk at 0x1064; if the next entry is
    // 0x800000C8, it ends at 0x10C8 and is 100 bytes long.
    chunk.offset = table.base + (table.entries[i] & 0x7FFFFFFF);
    const std::uint64_t end =
        i + 1 < table.entries.size() ? table.base + (table.entries[i + 1] & 0x7FFFFFFF) : table.end;
    // A chunk past the file, of no bytes, or far larger than a chunk stays unreadable.
    if (end > chunk.offset && end <= file.size && end - chunk.offset <= 2ull * ewf.chunkSize + 1024) {
      chunk.length = static_cast<std::uint32_t>(end - chunk.offset);
    } else {
      ewf.damaged = true;
    }
    // A chunk that cannot be placed is still added, with length 0. Skipping it would shift each
    // later chunk to a wrong place on the medium.
    ewf.chunks.push_back(chunk);
  }
}

// A table that failed its checks is used only when its copy fails too; each chunk is then still
// checked on its own.
void settlePending(Walk& w, const Table* copy) {
  if (!w.pending) return;
  w.pending = false;
  if (copy != nullptr && copy->sound) {
    if (!w.lost) addChunks(w, *copy);
    return;
  }
  w.ewf.damaged = true;
  // With no entries there is no telling how many chunks are missing, so the index of any later
  // chunk would be a guess. From here on no more are added.
  if (w.held.entries.empty()) {
    w.lost = true;
  } else if (!w.lost) {
    addChunks(w, w.held);
  }
}

void walkSegment(Walk& w) {
  EwfImage& ewf = w.ewf;
  const ContainerFile& file = ewf.segments[w.segment];
  std::uint64_t at = kFileHeader;
  // Offsets count from the start of their own segment, so the end noted in the previous one means
  // nothing here.
  w.sectorsEnd = 0;
  for (unsigned n = 0; n < kMaxSections; ++n) {
    std::byte d[kDescriptor];
    if (readContainerFile(file, at, d) != DiskStatus::Ok || adler(DiskBytes(d).first(72)) != le32(d, 72)) {
      ewf.damaged = true;
      // The next section's offset is in the descriptor that failed, so any tables behind it are
      // out of reach and the numbering cannot go on.
      w.lost = true;
      return;
    }
    const std::uint64_t next = le64(d, 16);
    const std::uint64_t size = le64(d, 24);
    if (isType(d, "volume") || isType(d, "disk")) {
      std::byte v[24];
      // The first sound geometry wins; a later volume section cannot change the chunk size under
      // chunks already added.
      if (ewf.chunkSize == 0 && readContainerFile(file, at + kDescriptor, v) == DiskStatus::Ok) {
        const std::uint64_t chunkSize = std::uint64_t{le32(v, 8)} * le32(v, 12);
        // The order matters: a nonzero product proves that the sector size is not zero before it
        // divides, and the division rules out overflow in the media size. For example, 64 sectors
        // of 512 bytes make chunks of 32768.
        if (chunkSize != 0 && chunkSize <= kMaxChunkSize && le64(v, 16) <= UINT64_MAX / le32(v, 12)) {
          ewf.chunkSize = static_cast<std::uint32_t>(chunkSize);
          ewf.size = le64(v, 16) * le32(v, 12);
        }
      }
    } else if (isType(d, "sectors")) {
      // A new sectors section means that no copy is coming for a table still held, so it is
      // settled now, before later chunks are added.
      settlePending(w, nullptr);
      w.sectorsEnd = fitsIn(at, size, file.size) ? at + size : file.size;
    } else if (isType(d, "table") || isType(d, "table2")) {
      const bool copy = isType(d, "table2");
      Table table;
      // A table ahead of any sound volume section counts as unread, because addChunks judges
      // stored lengths by the chunk size.
      const bool read = ewf.chunkSize != 0 && readTable(file, at, table, w.sectorsEnd) == DiskStatus::Ok;
      if (copy) {
        // When nothing is pending the table itself was used, and adding its copy would list the
        // same chunks twice.
        if (w.pending) settlePending(w, read ? &table : nullptr);
      } else {
        settlePending(w, nullptr);
        if (!read) {
          // Its copy may still be sound; if not, nothing after it can be placed.
          w.pending = true;
          w.held = Table{};
        } else if (table.sound) {
          if (!w.lost) addChunks(w, table);
        } else {
          w.pending = true;
          w.held = std::move(table);
        }
      }
    } else if (isType(d, "done") || isType(d, "next")) {
      // The closing sections return before `next` is looked at, so it does not matter where their
      // own offset points.
      settlePending(w, nullptr);
      w.done = isType(d, "done");
      return;
    }
    // Sections must move forward through the file, which keeps a chain from looping.
    if (next <= at) {
      ewf.damaged = true;
      return;
    }
    at = next;
  }
  ewf.damaged = true;
}

// `want` is how many bytes of the medium the chunk holds, which is less than a full chunk at the
// medium's end. `room` must have space for that many.
DiskStatus readChunk(const EwfImage& ewf, std::uint64_t index, std::span<std::byte> room, std::size_t want) {
  if (index >= ewf.chunks.size() || ewf.chunks[static_cast<std::size_t>(index)].length == 0) return DiskStatus::Damaged;
  const EwfChunk& c = ewf.chunks[static_cast<std::size_t>(index)];
  std::vector<std::byte> stored;
  if (const DiskStatus s = readContainerBytes(ewf.segments[c.segment], c.offset, c.length, stored); s != DiskStatus::Ok) {
    return s;
  }
  if (c.compressed) {
    std::size_t done = 0;
    return inflateInto(stored, room, want, InflateForm::Zlib, done);
  }
  if (stored.size() < want + 4) return DiskStatus::Damaged;
  const DiskBytes data = DiskBytes(stored).first(stored.size() - 4);
  // The sum covers all the stored data, even where that is longer than `want`, so it is checked
  // before the copy is cut to the room.
  if (adler(data) != le32(stored, stored.size() - 4)) return DiskStatus::Damaged;
  std::copy_n(data.begin(), std::min(room.size(), data.size()), room.begin());
  return DiskStatus::Ok;
}

}  // namespace

bool isEwfHeader(DiskBytes head) {
  static constexpr unsigned char kSignature[8] = {'E', 'V', 'F', 0x09, 0x0D, 0x0A, 0xFF, 0x00};
  if (head.size() < kFileHeader) return false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (std::to_integer<unsigned char>(head[i]) != kSignature[i]) return false;
  }
  return true;
}

std::u16string nextEwfSegmentName(std::u16string_view path) {
  if (path.size() < 4 || path[path.size() - 4] != u'.') return {};
  std::u16string next(path);
  char16_t* x = next.data() + next.size() - 3;
  // The first letter of the extension sets the case for the whole name, so "e99" is followed by
  // "eaa".
  const bool lower = x[0] >= u'a' && x[0] <= u'z';
  const char16_t a = lower ? u'a' : u'A', z = lower ? u'z' : u'Z';
  auto digit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
  if (digit(x[1]) && digit(x[2])) {
    if (x[1] == u'9' && x[2] == u'9') {
      x[1] = a;
      x[2] = a;
    } else if (x[2] == u'9') {
      ++x[1];
      x[2] = u'0';
    } else {
      ++x[2];
    }
    return next;
  }
  // Letters count up from the right with a carry: for "EAZ" the Z turns to A and the middle A to
  // B, giving "EBA". Only "ZZZ" carries out of the loop and ends the names.
  for (int i = 2; i >= 0; --i) {
    if (x[i] < a || x[i] > z) return {};
    if (x[i] != z) {
      ++x[i];
      return next;
    }
    x[i] = a;
  }
  return {};
}

DiskStatus openEwf(ContainerFile first, EwfImage& out) {
  out.segments.push_back(first);
  Walk w{out, 0, 0, false, Table{}, false, false};
  std::u16string name = first.path;
  while (true) {
    std::byte head[kFileHeader];
    // This reference is good only until the push_back at the end of the round, which may move the
    // segments.
    const ContainerFile& file = out.segments.back();
    if (readContainerFile(file, 0, head) != DiskStatus::Ok || !isEwfHeader(head) ||
        le16(head, 9) != out.segments.size()) {
      out.damaged = true;
      break;
    }
    w.segment = static_cast<std::uint16_t>(out.segments.size() - 1);
    walkSegment(w);
    // An image in memory has no path, so it has no siblings to look for and ends with its first
    // segment.
    if (w.done || name.empty() || out.segments.size() >= kMaxSegments) break;
    name = nextEwfSegmentName(name);
    ContainerFile segment;
    if (name.empty() || openContainerFile(name, segment) != DiskStatus::Ok) {
      out.damaged = true;  // a segment missing before the last
      break;
    }
    out.segments.push_back(segment);
  }
  if (out.chunkSize == 0) return DiskStatus::Damaged;
  // The division rounds up: a medium of 100000 bytes in chunks of 32768 needs 4, the last one
  // partly filled.
  if (out.chunks.size() < (out.size + out.chunkSize - 1) / out.chunkSize) out.damaged = true;
  return DiskStatus::Ok;
}

DiskStatus readEwfAt(const EwfImage& ewf, std::uint64_t offset, std::span<std::byte> room) {
  if (!fitsIn(offset, room.size(), ewf.size)) return DiskStatus::Damaged;
  // The whole chunks of a long read are inflated on several threads, straight into the room; the
  // parts of chunks at either end go through the cache below.
  const std::uint64_t firstWhole = (offset + ewf.chunkSize - 1) / ewf.chunkSize;
  const std::uint64_t endWhole = (offset + room.size()) / ewf.chunkSize;
  if (endWhole > firstWhole && endWhole - firstWhole >= 2 * kChunksPerThread) {
    // With chunks of 32768, a read of 1000000 bytes at 40000 covers whole chunks 2 to 30: the head
    // is 25536 bytes, the middle 950272 and the tail 24192.
    const std::uint64_t head = firstWhole * ewf.chunkSize - offset;
    const std::span<std::byte> middle =
        room.subspan(static_cast<std::size_t>(head), static_cast<std::size_t>((endWhole - firstWhole) * ewf.chunkSize));
    const DiskStatus s = spreadChunks(endWhole - firstWhole, [&](std::uint64_t first, std::uint64_t end) {
      for (std::uint64_t i = first; i < end; ++i) {
        const std::span<std::byte> chunk = middle.subspan(static_cast<std::size_t>(i * ewf.chunkSize), ewf.chunkSize);
        if (const DiskStatus st = readChunk(ewf, firstWhole + i, chunk, chunk.size()); st != DiskStatus::Ok) return st;
      }
      return DiskStatus::Ok;
    });
    if (s != DiskStatus::Ok) return s;
    // Head and tail each lie within one chunk, so these calls find no whole chunks to spread and
    // recurse no further.
    if (const DiskStatus st = readEwfAt(ewf, offset, room.first(static_cast<std::size_t>(head))); st != DiskStatus::Ok) {
      return st;
    }
    const std::uint64_t tail = head + middle.size();
    return readEwfAt(ewf, offset + tail, room.subspan(static_cast<std::size_t>(tail)));
  }
  while (!room.empty()) {
    const std::uint64_t index = offset / ewf.chunkSize;
    const std::uint64_t inChunk = offset % ewf.chunkSize;
    // The last chunk may be short: on a medium of 100000 bytes, chunk 3 starts at 98304 and holds
    // 1696.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(ewf.chunkSize, ewf.size - index * ewf.chunkSize));
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(room.size(), want - inChunk));
    if (inChunk == 0 && n == want) {
      // A whole chunk goes straight into the caller's room.
      if (const DiskStatus s = readChunk(ewf, index, room.first(n), n); s != DiskStatus::Ok) return s;
    } else {
      // The lock is held through both the unpacking and the copy, since another reader could
      // otherwise replace the cached chunk in between.
      std::lock_guard<std::mutex> lock(ewf.cacheLock);
      if (ewf.cachedChunk != index) {
        ewf.cached.resize(ewf.chunkSize);
        // The cache is marked empty before it is overwritten. If the read fails, the old index
        // would otherwise vouch for half-replaced bytes.
        ewf.cachedChunk = UINT64_MAX;
        if (const DiskStatus s = readChunk(ewf, index, std::span(ewf.cached).first(want), want); s != DiskStatus::Ok) {
          return s;
        }
        ewf.cachedChunk = index;
      }
      std::copy_n(ewf.cached.begin() + static_cast<std::ptrdiff_t>(inChunk), n, room.begin());
    }
    room = room.subspan(n);
    offset += n;
  }
  return DiskStatus::Ok;
}

void closeEwf(EwfImage& ewf) {
  // This includes the file passed to openEwf as `first`, and it is needed after a failed open too,
  // which leaves its segments in the image.
  for (ContainerFile& f : ewf.segments) closeContainerFile(f);
}
