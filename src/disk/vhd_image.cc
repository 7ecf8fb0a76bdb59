/*
 * Opens fixed, dynamic and differencing VHD files and reads their disks. openVhd goes from the
 * footer to the sparse header and the block table (BAT), and for type 4 opens a parent, which may
 * have one in turn. readVhdAt cuts a range into blocks and finds each through the BAT; in a type 4
 * disk a sector bitmap then chooses between the child's data and readFromParent. The image is
 * built aside and moved to out on success, so after a failure the file is still the caller's to
 * close.
 */
#include "disk/vhd_image.h"

#include <algorithm>

#include "disk/be_bytes.h"

namespace {

constexpr std::uint64_t kSector = 512;
constexpr std::uint32_t kNoBlock = 0xFFFFFFFF;
// Longer chains than any tool makes: a parent that names its child is not followed for ever.
constexpr unsigned kMaxDepth = 32;

// The locators name the parent as a relative (W2ru) or absolute (W2ku) Windows path in UTF-16LE;
// each is tried beside the child first (its bare name there), then as it stands. Without a
// locator, the header's own parent name (UTF-16BE) is looked for beside the child. `named` gets
// the path the first locator names, for the notice.
std::vector<std::u16string> parentPaths(const ContainerFile& file, DiskBytes header, std::u16string& named) {
  std::vector<std::u16string> paths;
  for (const char* code : {"W2ru", "W2ku"}) {
    for (std::size_t i = 0; i < 8; ++i) {
      const std::size_t at = 576 + 24 * i;
      if (!hasTag(header, code, at)) continue;
      const std::uint32_t length = be32(header, at + 8);
      std::vector<std::byte> bytes;
      if (length == 0 || length > 4096 || readContainerBytes(file, be64(header, at + 16), length, bytes) != DiskStatus::Ok) {
        continue;
      }
      std::u16string path = utf16At(bytes, 0, length / 2);
      while (!path.empty() && path.back() == u'\0') path.pop_back();
      // Kept before the separators are changed, so the notice shows the path as stored.
      if (named.empty()) named = path;
      std::replace(path.begin(), path.end(), u'\\', u'/');
      if (path.starts_with(u"./")) path.erase(0, 2);
      // For ..\base\a.vhd the candidates are a.vhd and then ../base/a.vhd, both through
      // pathBeside; a path without a slash gives just one.
      const std::size_t slash = path.rfind(u'/');
      if (slash != std::u16string::npos) paths.push_back(pathBeside(file.path, path.substr(slash + 1)));
      paths.push_back(pathBeside(file.path, path));
    }
  }
  if (paths.empty()) {
    std::u16string name;
    // 256 units from offset 64 end at 576, where the locators begin, so a name without a closing
    // zero stops there.
    for (std::size_t i = 0; i < 256 && be16(header, 64 + 2 * i) != 0; ++i) {
      name += static_cast<char16_t>(be16(header, 64 + 2 * i));
    }
    if (!name.empty()) paths.push_back(pathBeside(file.path, name));
    named = name;
  }
  return paths;
}

// Returns Ok even when no candidate opens, so that the child's own sectors stay readable. A file
// that opens but is no sound VHD is closed here, and the next candidate is tried.
DiskStatus openParent(const ContainerFile& file, DiskBytes header, VhdImage& out, unsigned depth) {
  std::u16string named;
  for (const std::u16string& path : parentPaths(file, header, named)) {
    ContainerFile parentFile;
    if (file.path.empty() || openContainerFile(path, parentFile) != DiskStatus::Ok) continue;
    auto parent = std::make_unique<VhdImage>();
    if (openVhd(parentFile, *parent, depth + 1) != DiskStatus::Ok) {
      closeContainerFile(parentFile);
      continue;
    }
    out.parent = std::move(parent);
    return DiskStatus::Ok;
  }
  // Never left empty, so that a parent without a name still shows as missing.
  out.missingParent = named.empty() ? std::u16string(u"?") : named;
  return DiskStatus::Ok;
}

DiskStatus readFromParent(const VhdImage& vhd, std::uint64_t offset, std::span<std::byte> room) {
  // A missing parent matters only here: sectors the child does not hold fail instead of reading as
  // zeros.
  if (!vhd.parent) return DiskStatus::ReadFailed;
  if (offset >= vhd.parent->size) {
    std::fill(room.begin(), room.end(), std::byte{0});
    return DiskStatus::Ok;
  }
  return readVhdAt(*vhd.parent, offset, room);
}

}  // namespace

bool isVhdFooter(DiskBytes tail) { return tail.size() >= 512 && hasTag(tail, "conectix"); }

DiskStatus openVhd(ContainerFile file, VhdImage& out, unsigned depth) {
  VhdImage vhd;
  vhd.file = file;
  std::byte footer[512];
  if (file.size < 512 || readContainerFile(file, file.size - 512, footer) != DiskStatus::Ok) return DiskStatus::Damaged;
  // A dynamic disk cut short has lost its footer, not the copy at its start.
  if (!isVhdFooter(footer) &&
      (readContainerFile(file, 0, footer) != DiskStatus::Ok || !isVhdFooter(footer) || be32(footer, 60) == 2)) {
    // A fixed disk (type 2) keeps no footer copy at its start, so one found there with that type
    // is not accepted.
    return DiskStatus::Damaged;
  }
  vhd.type = be32(footer, 60);
  vhd.size = be64(footer, 48);
  if (vhd.type == 2) {
    // A fixed disk is plain data from offset 0 with the footer behind it, so the last 512 bytes
    // cannot belong to the disk.
    if (vhd.size > file.size - 512) return DiskStatus::Damaged;
    out = std::move(vhd);
    return DiskStatus::Ok;
  }
  // A parent that leads back to its child fails at depth 33; the image at depth 32 then notes a
  // missing parent, and the chain above it still opens.
  if ((vhd.type != 3 && vhd.type != 4) || depth > kMaxDepth) return DiskStatus::Damaged;
  std::vector<std::byte> header;
  if (readContainerBytes(file, be64(footer, 16), 1024, header) != DiskStatus::Ok || !hasTag(header, "cxsparse")) {
    return DiskStatus::Damaged;
  }
  const std::uint64_t batOffset = be64(header, 16);
  const std::uint32_t entries = be32(header, 28);
  vhd.blockSize = be32(header, 32);
  if (vhd.blockSize < kSector || vhd.blockSize % kSector != 0 || vhd.blockSize > (256u << 20)) return DiskStatus::Damaged;
  // The BAT covers the disk; each entry is 4 bytes of the file.
  if ((vhd.size + vhd.blockSize - 1) / vhd.blockSize > entries) return DiskStatus::Damaged;
  std::vector<std::byte> bat;
  if (readContainerBytes(file, batOffset, 4ull * entries, bat, file.size) != DiskStatus::Ok) return DiskStatus::Damaged;
  vhd.bat.resize(entries);
  for (std::uint32_t i = 0; i < entries; ++i) vhd.bat[i] = be32(bat, 4ull * i);
  const std::uint64_t sectorsPerBlock = vhd.blockSize / kSector;
  vhd.bitmapBytes = static_cast<std::uint32_t>((sectorsPerBlock / 8 + kSector - 1) / kSector * kSector);
  for (std::uint32_t& entry : vhd.bat) {
    // An entry is the sector where the block's bitmap starts, with the data right after it. One
    // that runs out of the file marks the image damaged without stopping the opening; readVhdAt
    // refuses such a block when it is read.
    if (entry != kNoBlock && !fitsIn(entry * kSector, std::uint64_t{vhd.bitmapBytes} + vhd.blockSize, file.size)) {
      vhd.damaged = true;
    }
  }
  if (vhd.type == 4) {
    if (const DiskStatus s = openParent(file, header, vhd, depth); s != DiskStatus::Ok) return s;
  }
  out = std::move(vhd);
  return DiskStatus::Ok;
}

DiskStatus readVhdAt(const VhdImage& vhd, std::uint64_t offset, std::span<std::byte> room) {
  if (!fitsIn(offset, room.size(), vhd.size)) return DiskStatus::Damaged;
  if (vhd.type == 2) return readContainerFile(vhd.file, offset, room);
  std::vector<std::byte> bitmap;
  while (!room.empty()) {
    const std::uint64_t block = offset / vhd.blockSize;
    const std::uint64_t inBlock = offset % vhd.blockSize;
    std::span<std::byte> part = room.first(static_cast<std::size_t>(std::min<std::uint64_t>(room.size(), vhd.blockSize - inBlock)));
    const std::uint32_t entry = vhd.bat[static_cast<std::size_t>(block)];
    const std::uint64_t data = std::uint64_t{entry} * kSector + vhd.bitmapBytes;
    if (entry == kNoBlock) {
      if (vhd.type == 4) {
        if (const DiskStatus s = readFromParent(vhd, offset, part); s != DiskStatus::Ok) return s;
      } else {
        std::fill(part.begin(), part.end(), std::byte{0});
      }
    } else if (!fitsIn(data, vhd.blockSize, vhd.file.size)) {
      return DiskStatus::Damaged;
    } else if (vhd.type == 3) {
      if (const DiskStatus s = readContainerFile(vhd.file, data + inBlock, part); s != DiskStatus::Ok) return s;
    } else {
      // Runs of sectors that the bitmap gives to the child or to the parent.
      if (const DiskStatus s = readContainerBytes(vhd.file, std::uint64_t{entry} * kSector, vhd.bitmapBytes, bitmap);
          s != DiskStatus::Ok) {
        return s;
      }
      std::size_t done = 0;
      while (done < part.size()) {
        const std::uint64_t sector = (inBlock + done) / kSector;
        // Bits run from the top of each byte: sector 10 of a block is in byte 1, shifted down by 7
        // - 2 = 5.
        const bool own = (std::to_integer<unsigned>(bitmap[static_cast<std::size_t>(sector / 8)]) >> (7 - sector % 8)) & 1;
        // The owner can change at each sector, so a piece stops at the sector's end: from 1000 in
        // the block, the first piece is 24 bytes.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(part.size() - done, (sector + 1) * kSector - (inBlock + done)));
        std::span<std::byte> piece = part.subspan(done, n);
        const DiskStatus s = own ? readContainerFile(vhd.file, data + inBlock + done, piece)
                                 : readFromParent(vhd, offset + done, piece);
        if (s != DiskStatus::Ok) return s;
        done += n;
      }
    }
    room = room.subspan(part.size());
    offset += part.size();
  }
  return DiskStatus::Ok;
}

// Closes the child's file, then those of its parents down the chain.
void closeVhd(VhdImage& vhd) {
  closeContainerFile(vhd.file);
  if (vhd.parent) closeVhd(*vhd.parent);
}
