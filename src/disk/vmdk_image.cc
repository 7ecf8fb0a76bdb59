/*
 * Opens a VMDK, either one sparse file or a text descriptor naming several extent files, and reads
 * from it as one continuous disk. openVmdk builds a list of extents in disk order and then looks
 * for a parent image, which may have its own parent in turn. A read goes from readVmdkAt to the
 * extent, then for sparse extents through readSparse to readGrain, which returns to readVmdkAt on
 * the parent when a grain is absent. Long reads run readGrain on several threads, so the one-grain
 * cache, the state that reads change, is kept under a lock.
 */
#include "disk/vmdk_image.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "disk/chunk_threads.h"
#include "disk/inflate.h"

namespace {

constexpr std::uint64_t kSector = 512;
constexpr unsigned kMaxDepth = 32;
// As the header's directory offset, this sends openSparse to the footer for the real one.
constexpr std::uint64_t kGdAtEnd = UINT64_MAX;
constexpr std::size_t kMaxDescriptor = 1u << 20;
constexpr std::size_t kMaxExtents = 4096;
// Marks a directory entry in memory as unusable. A file that stores this value itself is treated
// the same way.
constexpr std::uint32_t kBadTable = UINT32_MAX;

// A table or grain that would lie on the grain directory makes the directory read as data or as
// tables, over and over: a loop, never followed.
bool onDirectory(const VmdkSparse& s, std::uint64_t at, std::uint64_t size) {
  // Both ranges are half-open, so touching ends do not overlap: with the directory at 1024 to
  // 1040, a table at 512 of 512 bytes passes and one of 513 does not.
  return at < s.directoryEnd && at + size > s.directoryAt;
}

std::u16string widen(std::string_view s) {
  std::u16string out;
  // Each byte becomes one character. Going through unsigned char keeps 0xE9 as 0x00E9 where a
  // signed char would give 0xFFE9.
  for (char c : s) out += static_cast<char16_t>(static_cast<unsigned char>(c));
  return out;
}

// Fills `out` from the header and grain directory and appends the embedded descriptor text to
// `descriptor`. `out` holds the file only on Ok, so after a failure the caller must still close
// it.
DiskStatus openSparse(ContainerFile file, VmdkSparse& out, std::string& descriptor) {
  std::byte h[512];
  if (readContainerFile(file, 0, h) != DiskStatus::Ok || !hasTag(h, "KDMV")) return DiskStatus::Damaged;
  std::uint64_t gd = le64(h, 56);
  const std::byte* header = h;
  std::byte footer[512];
  if (gd == kGdAtEnd) {
    // Stream-optimised: the footer's copy of the header names the directory.
    if (file.size < 1536 || readContainerFile(file, file.size - 1024, footer) != DiskStatus::Ok ||
        !hasTag(footer, "KDMV")) {
      return DiskStatus::Damaged;
    }
    gd = le64(footer, 56);
    header = footer;
  }
  // Capacity, grain size and table length come from whichever header named the directory; the
  // flags and the descriptor's place are still taken from the first one, `h`.
  const DiskBytes hb(header, 512);
  const std::uint64_t capacity = le64(hb, 12);
  const std::uint64_t grain = le64(hb, 20);
  const std::uint32_t entries = le32(hb, 44);
  // These limits keep the arithmetic below in range: a table covers at most 2^27 sectors, and the
  // capacity still fits in 64 bits once turned into bytes.
  if (grain == 0 || grain > 2048 || entries == 0 || entries > 65536 || capacity > (UINT64_MAX / kSector)) {
    return DiskStatus::Damaged;
  }
  const std::uint64_t perTable = grain * entries;
  // Rounded up so that a partly used last table counts: with grains of 128 sectors and 512 entries
  // a table covers 65536 sectors, so a capacity of 100000 needs 2.
  const std::uint64_t tables = (capacity + perTable - 1) / perTable;
  std::vector<std::byte> dir;
  // Comparing in sectors first keeps gd * kSector from overflowing.
  if (gd > file.size / kSector ||
      readContainerBytes(file, gd * kSector, 4 * tables, dir, file.size) != DiskStatus::Ok) {
    return DiskStatus::Damaged;
  }
  out.directory.resize(static_cast<std::size_t>(tables));
  // The directory's range must be set before the loop, because onDirectory compares against it.
  out.directoryAt = gd * kSector;
  out.directoryEnd = out.directoryAt + 4 * tables;
  for (std::size_t i = 0; i < out.directory.size(); ++i) {
    std::uint32_t& table = out.directory[i];
    table = le32(dir, 4 * i);
    // Zero means no table and is kept, while a table outside the file or over the directory is
    // marked. Opening goes on, and only reads that need that table fail.
    if (table != 0 && (table == kBadTable || !fitsIn(table * kSector, 4ull * entries, file.size) ||
                       onDirectory(out, table * kSector, 4ull * entries))) {
      table = kBadTable;
      out.damaged = true;
    }
  }
  out.size = capacity * kSector;
  out.grainBytes = grain * kSector;
  out.tableEntries = entries;
  out.compressed = (le32(h, 8) & (1u << 16)) != 0;
  const std::uint64_t descAt = le64(h, 28), descSize = le64(h, 36);
  std::vector<std::byte> text;
  // The descriptor is optional here: if it is absent, too large or unreadable, the image still
  // opens, but no parent is looked for.
  if (descAt != 0 && descSize != 0 && descSize <= kMaxDescriptor / kSector &&
      readContainerBytes(file, descAt * kSector, descSize * kSector, text) == DiskStatus::Ok) {
    for (std::byte b : text) {
      // The size is given in whole sectors, so the text ends at the first zero byte.
      if (b == std::byte{0}) break;
      descriptor += std::to_integer<char>(b);
    }
  }
  out.file = file;
  return DiskStatus::Ok;
}

// Inflates the stream-optimised grain at sector `entry` into `room` (a grain, or less at the end).
DiskStatus inflateGrain(const VmdkSparse& s, std::uint32_t entry, std::span<std::byte> room, std::size_t want) {
  std::byte marker[12];
  if (const DiskStatus st = readContainerFile(s.file, entry * kSector, marker); st != DiskStatus::Ok) return st;
  std::vector<std::byte> stored;
  // The marker's last four bytes give the stored length, and the data follows directly. The limit
  // of two grains plus 4096 bytes stops a bad length from causing a huge read.
  if (const DiskStatus st = readContainerBytes(s.file, entry * kSector + 12, le32(marker, 8), stored, 2 * s.grainBytes + 4096);
      st != DiskStatus::Ok) {
    return st;
  }
  std::size_t done = 0;
  if (const DiskStatus st = inflateInto(stored, room, want, InflateForm::Zlib, done); st != DiskStatus::Ok) return st;
  // Clears what the inflated data did not reach, so bytes left in the caller's buffer or from an
  // earlier cached grain do not show through.
  std::fill(room.begin() + static_cast<std::ptrdiff_t>(done), room.end(), std::byte{0});
  return DiskStatus::Ok;
}

// Reads `part` from byte `in` of grain `index`; it must not run past that grain. `base` is where
// the extent starts on the whole disk, which is needed because a parent is addressed by disk
// offset and not by extent.
DiskStatus readGrain(const VmdkSparse& s, const VmdkImage& v, std::uint64_t base, std::uint64_t index, std::uint64_t in,
                     std::span<std::byte> part) {
  const std::uint64_t table = index / s.tableEntries;
  if (table >= s.directory.size() || s.directory[static_cast<std::size_t>(table)] == kBadTable) return DiskStatus::Damaged;
  std::uint32_t entry = 0;
  // A directory entry of 0 leaves `entry` at 0, so a missing table acts as a table full of absent
  // grains.
  if (s.directory[static_cast<std::size_t>(table)] != 0) {
    std::byte e[4];
    const std::uint64_t at = std::uint64_t{s.directory[static_cast<std::size_t>(table)]} * kSector + 4 * (index % s.tableEntries);
    if (const DiskStatus st = readContainerFile(s.file, at, e); st != DiskStatus::Ok) return st;
    entry = le32(e, 0);
    // For a compressed grain only the 12-byte marker can be tested, as its stored length is not
    // known yet.
    if (entry > 1 && onDirectory(s, entry * kSector, s.compressed ? 12 : s.grainBytes)) return DiskStatus::Damaged;
  }
  const std::uint64_t offset = index * s.grainBytes + in;
  // Entry 0 means the grain is not stored here, so the parent supplies it. Entry 1 means zeros and
  // must not reach the parent, whose older data would show through.
  if (entry == 0 && v.parent) return readVmdkAt(*v.parent, base + offset, part);
  // Zeros here would pass for real content, so the read fails instead.
  if (entry == 0 && !v.missingParent.empty()) return DiskStatus::ReadFailed;
  if (entry <= 1) {
    std::fill(part.begin(), part.end(), std::byte{0});
    return DiskStatus::Ok;
  }
  if (!s.compressed) {
    if (!fitsIn(entry * kSector, s.grainBytes, s.file.size)) return DiskStatus::Damaged;
    return readContainerFile(s.file, entry * kSector + in, part);
  }
  // The last grain may be short: with 64 KiB grains and a disk of 100 KiB, grain 1 should give 36
  // KiB.
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(s.grainBytes, s.size - index * s.grainBytes));
  // A whole grain is inflated straight into the caller's buffer without the lock. The threads
  // started by readSparse depend on this to work in parallel.
  if (in == 0 && part.size() == s.grainBytes) return inflateGrain(s, entry, part, want);
  std::lock_guard<std::mutex> lock(s.cacheLock);
  if (s.cachedGrain != index) {
    // The cache is marked empty before its buffer is overwritten. Otherwise a failed inflate would
    // leave broken bytes under the old index, and a later read would return them.
    s.cachedGrain = UINT64_MAX;
    s.grain.resize(static_cast<std::size_t>(s.grainBytes));
    if (const DiskStatus st = inflateGrain(s, entry, s.grain, want); st != DiskStatus::Ok) return st;
    s.cachedGrain = index;
  }
  std::copy_n(s.grain.begin() + static_cast<std::ptrdiff_t>(in), part.size(), part.begin());
  return DiskStatus::Ok;
}

DiskStatus readSparse(const VmdkSparse& s, const VmdkImage& v, std::uint64_t base, std::uint64_t offset,
                      std::span<std::byte> room) {
  // The whole grains of a long read on several threads (stream-optimised ones are inflated there).
  const std::uint64_t firstWhole = (offset + s.grainBytes - 1) / s.grainBytes;
  const std::uint64_t endWhole = (offset + room.size()) / s.grainBytes;
  if (endWhole > firstWhole && endWhole - firstWhole >= 2 * kChunksPerThread) {
    const std::uint64_t head = firstWhole * s.grainBytes - offset;
    const std::span<std::byte> middle =
        room.subspan(static_cast<std::size_t>(head), static_cast<std::size_t>((endWhole - firstWhole) * s.grainBytes));
    // Each thread writes its own grains of `middle`, so the output needs no lock. With a parent,
    // readVmdkAt runs on these threads too and has to stay usable from several at once.
    const DiskStatus st = spreadChunks(endWhole - firstWhole, [&](std::uint64_t first, std::uint64_t end) {
      for (std::uint64_t i = first; i < end; ++i) {
        const std::span<std::byte> grain =
            middle.subspan(static_cast<std::size_t>(i * s.grainBytes), static_cast<std::size_t>(s.grainBytes));
        if (const DiskStatus e = readGrain(s, v, base, firstWhole + i, 0, grain); e != DiskStatus::Ok) return e;
      }
      return DiskStatus::Ok;
    });
    if (st != DiskStatus::Ok) return st;
    // The two ends contain no whole grain, so these calls go to the loop below and do not split
    // again.
    if (const DiskStatus e = readSparse(s, v, base, offset, room.first(static_cast<std::size_t>(head))); e != DiskStatus::Ok) {
      return e;
    }
    const std::uint64_t tail = head + middle.size();
    return readSparse(s, v, base, offset + tail, room.subspan(static_cast<std::size_t>(tail)));
  }
  while (!room.empty()) {
    const std::uint64_t index = offset / s.grainBytes;
    const std::uint64_t in = offset % s.grainBytes;
    std::span<std::byte> part = room.first(static_cast<std::size_t>(std::min<std::uint64_t>(room.size(), s.grainBytes - in)));
    if (const DiskStatus st = readGrain(s, v, base, index, in, part); st != DiskStatus::Ok) return st;
    room = room.subspan(part.size());
    offset += part.size();
  }
  return DiskStatus::Ok;
}

// The value of `key="value"` in the descriptor, or empty.
std::string_view descriptorValue(std::string_view text, std::string_view key) {
  for (std::size_t at = text.find(key); at != std::string_view::npos; at = text.find(key, at + 1)) {
    // The key counts only at the start of a line, so the same letters inside another key or value
    // are passed over.
    if (at != 0 && text[at - 1] != '\n') continue;
    std::string_view rest = text.substr(at + key.size());
    const std::size_t eq = rest.find('=');
    const std::size_t open = rest.find('"');
    // The '=' must come before the opening quote; spaces around it are accepted.
    if (eq == std::string_view::npos || open == std::string_view::npos || open < eq) continue;
    const std::size_t close = rest.find('"', open + 1);
    if (close == std::string_view::npos) return {};
    return rest.substr(open + 1, close - open - 1);
  }
  return {};
}

// The extent lines: ACCESS SECTORS TYPE "FILE" [OFFSET].
DiskStatus readExtents(const ContainerFile& descriptorFile, std::string_view text, VmdkImage& v) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (!line.starts_with("RW ") && !line.starts_with("RDONLY ") && !line.starts_with("NOACCESS ")) continue;
    if (v.extents.size() >= kMaxExtents) return DiskStatus::Damaged;
    line.remove_prefix(line.find(' ') + 1);
    std::uint64_t sectors = 0;
    const auto [p, ec] = std::from_chars(line.data(), line.data() + line.size(), sectors);
    // The limit keeps the conversion to bytes from overflowing.
    if (ec != std::errc() || sectors > UINT64_MAX / kSector / 2) return DiskStatus::Damaged;
    line.remove_prefix(static_cast<std::size_t>(p - line.data()));
    while (line.starts_with(' ')) line.remove_prefix(1);
    VmdkExtent extent;
    // Each extent starts where the one before ended, which gives readVmdkAt the sorted list its
    // binary search needs.
    extent.start = v.size;
    extent.size = sectors * kSector;
    // Without an opening quote, open + 1 wraps to 0 and the second search finds nothing either.
    const std::size_t open = line.find('"'), close = line.find('"', open + 1);
    const std::string_view type = line.substr(0, line.find(' '));
    // Tested before the quotes because a ZERO extent needs no file name.
    if (type == "ZERO") {
      extent.kind = VmdkExtentKind::Zero;
    } else if (open == std::string_view::npos || close == std::string_view::npos ||
               descriptorFile.path.empty()) {
      return DiskStatus::Damaged;
    } else {
      const std::u16string path = pathBeside(descriptorFile.path, widen(line.substr(open + 1, close - open - 1)));
      ContainerFile file;
      if (openContainerFile(path, file) != DiskStatus::Ok) return DiskStatus::ReadFailed;
      if (type == "FLAT" || type == "VMFS") {
        extent.kind = VmdkExtentKind::Flat;
        std::string_view rest = line.substr(close + 1);
        while (rest.starts_with(' ')) rest.remove_prefix(1);
        std::uint64_t offset = 0;
        (void)std::from_chars(rest.data(), rest.data() + rest.size(), offset);
        extent.flat = file;
        // A line without an offset leaves 0, the file's start. One too large is held at the
        // maximum, since a wrapped product would point at unrelated bytes.
        extent.flatOffset = offset > UINT64_MAX / kSector ? UINT64_MAX : offset * kSector;
      } else if (type == "SPARSE" || type == "VMFSSPARSE") {
        extent.kind = VmdkExtentKind::Sparse;
        extent.sparse = std::make_unique<VmdkSparse>();
        std::string ignored;
        if (const DiskStatus s = openSparse(file, *extent.sparse, ignored); s != DiskStatus::Ok) {
          // openSparse did not keep the file, and this extent is not in the list yet, so nothing
          // else would close it.
          closeContainerFile(file);
          return s;
        }
      } else {
        closeContainerFile(file);
        return DiskStatus::NotSupported;
      }
    }
    v.size += extent.size;
    v.extents.push_back(std::move(extent));
  }
  return v.extents.empty() ? DiskStatus::Damaged : DiskStatus::Ok;
}

// Looks for the parent named in the descriptor and returns Ok whether or not it is found. A parent
// that cannot be opened is recorded in missingParent, so the image opens and only reads of absent
// grains fail.
DiskStatus openParent(const ContainerFile& file, std::string_view descriptor, VmdkImage& v, unsigned depth) {
  const std::string_view hint = descriptorValue(descriptor, "parentFileNameHint");
  if (hint.empty()) return DiskStatus::Ok;
  const std::u16string name = widen(hint);
  const std::size_t slash = name.find_last_of(u"/\\");
  // The bare file name beside this image is tried first, so a chain moved together to another
  // folder is found even when the hint holds an old path.
  for (const std::u16string& path : {pathBeside(file.path, name.substr(slash == std::u16string::npos ? 0 : slash + 1)),
                                     pathBeside(file.path, name)}) {
    ContainerFile parentFile;
    if (file.path.empty() || openContainerFile(path, parentFile) != DiskStatus::Ok) continue;
    auto parent = std::make_unique<VmdkImage>();
    if (openVmdk(parentFile, *parent, depth + 1) == DiskStatus::Ok) {
      v.parent = std::move(parent);
      return DiskStatus::Ok;
    }
    closeVmdk(*parent);
    closeContainerFile(parentFile);
  }
  v.missingParent = name;
  return DiskStatus::Ok;
}

}  // namespace

bool isVmdkHead(DiskBytes head) { return hasTag(head, "KDMV") || hasTag(head, "# Disk DescriptorFile"); }

DiskStatus openVmdk(ContainerFile file, VmdkImage& out, unsigned depth) {
  // Ends a chain that loops, such as an image naming itself as parent. Depths 0 to 32 are
  // accepted; the image at depth 32 then records its parent as missing.
  if (depth > kMaxDepth) return DiskStatus::Damaged;
  std::byte head[4];
  if (file.size < 4 || readContainerFile(file, 0, head) != DiskStatus::Ok) return DiskStatus::Damaged;
  std::string descriptor;
  // Anything without this tag is read as a descriptor, so text with no extent line ends as Damaged
  // in readExtents.
  if (hasTag(head, "KDMV")) {
    VmdkExtent extent;
    extent.kind = VmdkExtentKind::Sparse;
    extent.sparse = std::make_unique<VmdkSparse>();
    // The embedded descriptor serves only to find a parent; the disk's size comes from the header.
    if (const DiskStatus s = openSparse(file, *extent.sparse, descriptor); s != DiskStatus::Ok) return s;
    extent.size = extent.sparse->size;
    out.size = extent.size;
    out.extents.push_back(std::move(extent));
  } else {
    std::vector<std::byte> text;
    if (readContainerBytes(file, 0, std::min<std::uint64_t>(file.size, kMaxDescriptor), text) != DiskStatus::Ok) {
      return DiskStatus::Damaged;
    }
    for (std::byte b : text) descriptor += std::to_integer<char>(b);
    if (const DiskStatus s = readExtents(file, descriptor, out); s != DiskStatus::Ok) {
      closeVmdk(out);
      return s;
    }
    closeContainerFile(file);  // all it says is read
  }
  return openParent(file, descriptor, out, depth);
}

DiskStatus readVmdkAt(const VmdkImage& v, std::uint64_t offset, std::span<std::byte> room) {
  if (!fitsIn(offset, room.size(), v.size)) return DiskStatus::Damaged;
  // Finds the first extent starting after `offset`, then steps back one: with starts at 0 and
  // 1000, offset 1000 gives the second. An empty list, as closeVmdk leaves it, has nothing to step
  // back to.
  auto it = std::upper_bound(v.extents.begin(), v.extents.end(), offset,
                             [](std::uint64_t at, const VmdkExtent& e) { return at < e.start; });
  if (it == v.extents.begin()) return DiskStatus::Damaged;
  --it;
  while (!room.empty()) {
    if (it == v.extents.end()) return DiskStatus::Damaged;
    const std::uint64_t in = offset - it->start;
    // Passes over extents of zero length, which would otherwise give an empty part and no
    // progress.
    if (in >= it->size) {
      ++it;
      continue;
    }
    std::span<std::byte> part = room.first(static_cast<std::size_t>(std::min<std::uint64_t>(room.size(), it->size - in)));
    DiskStatus s = DiskStatus::Ok;
    switch (it->kind) {
      case VmdkExtentKind::Zero: std::fill(part.begin(), part.end(), std::byte{0}); break;
      case VmdkExtentKind::Flat:
        // The sum is tested before it is made, so it cannot wrap to an offset near the file's
        // start.
        s = it->flatOffset > UINT64_MAX - in ? DiskStatus::Damaged : readContainerFile(it->flat, it->flatOffset + in, part);
        break;
      case VmdkExtentKind::Sparse: s = readSparse(*it->sparse, v, it->start, in, part); break;
    }
    if (s != DiskStatus::Ok) return s;
    room = room.subspan(part.size());
    offset += part.size();
    // The part either used up `room` or reached this extent's end, so the next one is always
    // right.
    ++it;
  }
  return DiskStatus::Ok;
}

void closeVmdk(VmdkImage& v) {
  for (VmdkExtent& e : v.extents) {
    // This also runs for Zero and Sparse extents, whose `flat` was never opened, and relies on
    // closeContainerFile accepting that.
    closeContainerFile(e.flat);
    if (e.sparse) closeContainerFile(e.sparse->file);
  }
  // With the list empty, a second call finds no extent to close again.
  v.extents.clear();
  if (v.parent) closeVmdk(*v.parent);
}

// Reports bad directory entries found while opening, here or in a parent. A bad grain entry is
// noticed only when it is read and does not show here.
bool vmdkDamaged(const VmdkImage& v) {
  for (const VmdkExtent& e : v.extents) {
    if (e.sparse && e.sparse->damaged) return true;
  }
  return v.parent && vmdkDamaged(*v.parent);
}
