/*
 * Locates a ZIP's central directory from the end of the file, turns its records into entries and
 * opens members by name. openZipFile checks the leading tag and has readDirectory fill the
 * entries; openZipMember then looks a name up, finds its data through the local header, and either
 * notes where stored bytes lie or inflates the data at once. readZipMember serves both kinds. A
 * ZipMember shares ownership of its archive, so the file stays open while a stored member is being
 * read. An archive or member reaches the caller's output only on success.
 */
#include "disk/zip_archive.h"

#include <algorithm>

#include "disk/inflate.h"

namespace {

constexpr std::size_t kEndRecord = 22;
// A comment with a 16-bit length may follow the end record, so the record starts at most 65535 +
// 22 = 65557 bytes before the end of the file.
constexpr std::uint64_t kSearch = 65535 + kEndRecord;
constexpr std::size_t kCentralHeader = 46;
constexpr std::size_t kLocalHeader = 30;
// A hive, even a large one, is well under this; a member that says more is not inflated.
constexpr std::uint64_t kMaxInflated = 4ull << 30;

// Folds ASCII letters and the two slashes unit by unit, so equal names have equal lengths.
// zipFolderNames relies on this when it compares a name cut to the prefix's length.
bool sameName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i] == u'\\' ? u'/' : a[i], y = b[i] == u'\\' ? u'/' : b[i];
    if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
    if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// Names are UTF-8 when flag bit 11 says so, else code page 437, of which only ASCII is taken as
// itself here: other bytes become U+FFFD rather than a guess.
std::u16string memberName(DiskBytes b, bool utf8) {
  std::u16string name;
  for (std::size_t i = 0; i < b.size();) {
    const unsigned c = le8(b, i);
    if (c < 0x80) {
      name += static_cast<char16_t>(c);
      ++i;
      continue;
    }
    // n counts the continuation bytes the lead byte asks for; 0 marks a byte that starts no
    // sequence. C3 A9 gives n = 1 and cp = 3, then 3 << 6 | 0x29 = 0xE9.
    std::size_t n = !utf8 ? 0 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    std::uint32_t cp = n == 3 ? c & 7 : n == 2 ? c & 15 : c & 31;
    bool ok = n != 0 && i + n < b.size();
    for (std::size_t k = 1; ok && k <= n; ++k) {
      const unsigned t = le8(b, i + k);
      ok = (t & 0xC0) == 0x80;
      cp = cp << 6 | (t & 0x3F);
    }
    if (!ok || cp > 0x10FFFF) {
      // A bad sequence costs one byte, not its claimed length, so an ASCII letter after a broken
      // lead byte is still read as itself.
      name += u'\uFFFD';
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      name += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      name += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      name += static_cast<char16_t>(cp);
    }
    i += n + 1;
  }
  return name;
}

// The sizes and offset a ZIP64 extra field gives for those the header marks 0xFFFFFFFF.
void zip64Fields(DiskBytes extra, ZipEntry& e, bool size, bool packed, bool offset) {
  for (std::size_t at = 0; at + 4 <= extra.size();) {
    const std::uint16_t id = le16(extra, at), length = le16(extra, at + 2);
    if (at + 4 + length > extra.size()) return;
    if (id == 1) {
      std::size_t f = at + 4;
      const std::size_t end = f + length;
      // The field holds values just for the marked sizes and offset, packed in this order, so an
      // unmarked one must not advance f. With the offset alone marked, its value is the first 8
      // bytes.
      if (size && f + 8 <= end) e.size = le64(extra, f), f += 8;
      if (packed && f + 8 <= end) e.packedSize = le64(extra, f), f += 8;
      if (offset && f + 8 <= end) e.localHeader = le64(extra, f);
      return;
    }
    at += 4 + length;
  }
}

DiskStatus readDirectory(ZipArchive& z) {
  const ContainerFile& f = z.file;
  const std::uint64_t from = f.size > kSearch ? f.size - kSearch : 0;
  std::vector<std::byte> tail;
  if (f.size < kEndRecord || readContainerBytes(f, from, f.size - from, tail) != DiskStatus::Ok) return DiskStatus::NotFound;
  // Searches backwards, so the match nearest the end of the file wins. end is one past the
  // candidate, which lets 0 mean "no match" without the unsigned index wrapping.
  std::size_t end = tail.size() - kEndRecord + 1;
  while (end > 0 && !hasTag(tail, "PK\x05\x06", end - 1)) --end;
  if (end == 0) return DiskStatus::NotFound;
  const std::size_t at = end - 1;
  std::uint64_t count = le16(tail, at + 10);
  std::uint64_t dirSize = le32(tail, at + 12);
  std::uint64_t dirAt = le32(tail, at + 16);
  // The ZIP64 locator takes the 20 bytes directly before the end record. When it is there, the
  // 64-bit record it points to replaces the three narrower values.
  if (at >= 20 && hasTag(tail, "PK\x06\x07", at - 20)) {
    std::vector<std::byte> e64;
    if (readContainerBytes(f, le64(tail, at - 20 + 8), 56, e64) != DiskStatus::Ok || !hasTag(e64, "PK\x06\x06")) {
      return DiskStatus::Damaged;
    }
    count = le64(e64, 32);
    dirSize = le64(e64, 40);
    dirAt = le64(e64, 48);
  }
  std::vector<std::byte> dir;
  if (readContainerBytes(f, dirAt, dirSize, dir, f.size) != DiskStatus::Ok) return DiskStatus::Damaged;
  std::size_t p = 0;
  // count comes from the file, but a turn either consumes at least 46 bytes of dir or stops, so a
  // huge count cannot make the loop long.
  for (std::uint64_t i = 0; i < count; ++i) {
    if (p + kCentralHeader > dir.size() || !hasTag(dir, "PK\x01\x02", p)) {
      z.damaged = true;  // fewer members than the count: what was read stays
      break;
    }
    const std::size_t nameLength = le16(dir, p + 28), extraLength = le16(dir, p + 30), commentLength = le16(dir, p + 32);
    if (p + kCentralHeader + nameLength + extraLength + commentLength > dir.size()) {
      z.damaged = true;
      break;
    }
    ZipEntry e;
    e.flags = le16(dir, p + 8);
    e.method = le16(dir, p + 10);
    e.packedSize = le32(dir, p + 20);
    e.size = le32(dir, p + 24);
    e.localHeader = le32(dir, p + 42);
    const DiskBytes bytes(dir);
    e.name = memberName(bytes.subspan(p + kCentralHeader, nameLength), (e.flags & 0x800) != 0);
    // The comparisons are evaluated before the call, so they see the 32-bit markers that
    // zip64Fields may then overwrite in e.
    zip64Fields(bytes.subspan(p + kCentralHeader + nameLength, extraLength), e, e.size == 0xFFFFFFFF,
                e.packedSize == 0xFFFFFFFF, e.localHeader == 0xFFFFFFFF);
    z.entries.push_back(std::move(e));
    p += kCentralHeader + nameLength + extraLength + commentLength;
  }
  return DiskStatus::Ok;
}

}  // namespace

DiskStatus openZipArchive(std::u16string_view path, std::shared_ptr<const ZipArchive>& out) {
  ContainerFile file;
  // A file that cannot be opened counts as NotFound, which lets openZipPath go on to an earlier
  // '#'.
  if (openContainerFile(path, file) != DiskStatus::Ok) return DiskStatus::NotFound;
  return openZipFile(file, out);
}

DiskStatus openZipFile(ContainerFile file, std::shared_ptr<const ZipArchive>& out) {
  auto z = std::make_shared<ZipArchive>();
  // The archive owns the file from here on, so the early returns below close it through the
  // destructor.
  z->file = file;
  std::byte head[4] = {};
  // An archive without members has no local header and begins with the end record, hence the
  // second tag.
  if (z->file.size < 4 || readContainerFile(z->file, 0, head) != DiskStatus::Ok ||
      (!hasTag(head, "PK\x03\x04") && !hasTag(head, "PK\x05\x06"))) {
    return DiskStatus::NotFound;
  }
  if (const DiskStatus s = readDirectory(*z); s != DiskStatus::Ok) return s;
  out = std::move(z);
  return DiskStatus::Ok;
}

DiskStatus openZipMember(const std::shared_ptr<const ZipArchive>& archive, std::u16string_view name, ZipMember& out) {
  const ZipArchive& z = *archive;
  while (!name.empty() && (name.front() == u'/' || name.front() == u'\\')) name.remove_prefix(1);
  const auto it = std::find_if(z.entries.begin(), z.entries.end(), [&](const ZipEntry& e) { return sameName(e.name, name); });
  // A trailing '/' marks a folder record, which has no data to open. After a directory that was
  // cut short, the name may belong to a member that was not read, so absence is reported as
  // Damaged.
  if (it == z.entries.end() || it->name.ends_with(u'/')) return z.damaged ? DiskStatus::Damaged : DiskStatus::NotFound;
  if ((it->flags & 1) != 0 || (it->method != 0 && it->method != 8)) return DiskStatus::NotSupported;
  std::byte local[kLocalHeader];
  if (readContainerFile(z.file, it->localHeader, local) != DiskStatus::Ok || !hasTag(local, "PK\x03\x04")) {
    return DiskStatus::Damaged;
  }
  // The lengths come from the local header because its extra field can differ from the central
  // one. A header at 100 with an 8-byte name and 4 extra bytes puts the data at 142.
  const std::uint64_t dataAt = it->localHeader + kLocalHeader + le16(local, 26) + le16(local, 28);
  if (!fitsIn(dataAt, it->packedSize, z.file.size)) return DiskStatus::Damaged;
  ZipMember m;
  m.archive = archive;
  m.size = it->size;
  if (it->method == 0) {
    if (it->packedSize != it->size) return DiskStatus::Damaged;
    m.stored = true;
    m.dataAt = dataAt;
  } else {
    std::vector<std::byte> packed;
    if (it->size > kMaxInflated || readContainerBytes(z.file, dataAt, it->packedSize, packed, z.file.size) != DiskStatus::Ok) {
      return DiskStatus::Damaged;
    }
    // The buffer takes the size the directory declares, which is why kMaxInflated is checked
    // before this allocation.
    m.inflated.resize(static_cast<std::size_t>(it->size));
    std::size_t done = 0;
    if (const DiskStatus s = inflateInto(packed, m.inflated, m.inflated.size(), InflateForm::Raw, done); s != DiskStatus::Ok) {
      return s;
    }
  }
  out = std::move(m);
  return DiskStatus::Ok;
}

DiskStatus readZipMember(const ZipMember& m, std::uint64_t offset, std::span<std::byte> room, std::size_t& done) {
  if (offset >= m.size) {
    done = 0;
    return DiskStatus::Ok;
  }
  // Clamped to what is left of the member, so a stored read does not run on into the archive's
  // next record.
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(room.size(), m.size - offset));
  if (m.stored) {
    if (const DiskStatus s = readContainerFile(m.archive->file, m.dataAt + offset, room.first(n)); s != DiskStatus::Ok) {
      return s;
    }
  } else {
    std::copy_n(m.inflated.begin() + static_cast<std::ptrdiff_t>(offset), n, room.begin());
  }
  done = n;
  return DiskStatus::Ok;
}

std::vector<std::u16string> zipFolderNames(const ZipArchive& archive, std::u16string_view folder) {
  std::u16string prefix(folder);
  while (!prefix.empty() && (prefix.front() == u'/' || prefix.front() == u'\\')) prefix.erase(0, 1);
  if (!prefix.empty() && prefix.back() != u'/' && prefix.back() != u'\\') prefix += u'/';
  std::vector<std::u16string> names;
  for (const ZipEntry& e : archive.entries) {
    if (e.name.size() <= prefix.size() || !sameName(std::u16string_view(e.name).substr(0, prefix.size()), prefix)) continue;
    std::u16string rest = e.name.substr(prefix.size());
    // For the prefix "a/", both "a/b/" and "a/b/c.txt" shorten to "b", which the search below adds
    // once. A folder thus shows up even without a record of its own.
    const std::size_t slash = rest.find(u'/');
    if (slash != std::u16string::npos) rest.resize(slash);
    if (!rest.empty() && std::find(names.begin(), names.end(), rest) == names.end()) names.push_back(rest);
  }
  return names;
}

DiskStatus openZipPath(std::u16string_view path, ZipMember& out) {
  DiskStatus status = DiskStatus::NotFound;
  // For "x#1.zip#a" the first try is archive "x#1.zip", then "x" with member "1.zip#a". NotFound
  // moves on to the next '#'; another failure ends the search. Stopping at 0 avoids an empty
  // archive path and keeps at - 1 from wrapping.
  for (std::size_t at = path.rfind(u'#'); at != std::u16string_view::npos && at != 0; at = path.rfind(u'#', at - 1)) {
    std::shared_ptr<const ZipArchive> archive;
    const DiskStatus s = openZipArchive(path.substr(0, at), archive);
    if (s == DiskStatus::NotFound) continue;
    if (s != DiskStatus::Ok) return s;
    status = openZipMember(archive, path.substr(at + 1), out);
    if (status != DiskStatus::NotFound) return status;
  }
  return status;
}
