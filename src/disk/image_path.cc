/*
 * Resolves one path into an image, a partition and a file or folder inside it. imagePathReadings
 * splits the text at each usable '#' without touching the disk; openReading then tries a reading
 * by opening the volume and looking up the inner path. openImagePath and listImageFolder take the
 * readings in order: NotFound moves on to the next, while success or another error ends the
 * search.
 */
#include "disk/image_path.h"

#include "disk/partition_table.h"

namespace {

bool isSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

// The volume a reading names, and in it `inner` (a file or a folder).
DiskStatus openReading(const ImagePathParts& parts, std::shared_ptr<const ImageVolume>& volume, DiskFile& file) {
  // Both results are held in locals until the inner path is found, so a failed reading leaves the
  // caller's volume and file as they were.
  std::shared_ptr<const ImageVolume> opened;
  if (const DiskStatus s = openImageVolume(parts.image, parts.wholeVolume, parts.partition, opened); s != DiskStatus::Ok) {
    return s;
  }
  DiskFile found;
  if (const DiskStatus s = openDiskPath(opened->volume, parts.inner, found); s != DiskStatus::Ok) return s;
  volume = std::move(opened);
  file = std::move(found);
  return DiskStatus::Ok;
}

}  // namespace

std::vector<ImagePathParts> imagePathReadings(std::u16string_view path) {
  std::vector<ImagePathParts> readings;
  // A '#' at position 0 would leave an empty image name, and going on from it would make at - 1
  // wrap.
  for (std::size_t at = path.rfind(u'#'); at != std::u16string_view::npos && at != 0;
       at = path.rfind(u'#', at - 1)) {
    ImagePathParts parts;
    parts.image.assign(path.substr(0, at));
    std::u16string_view rest = path.substr(at + 1);
    if (!rest.empty() && (rest.front() == u'p' || rest.front() == u'P')) {
      std::size_t digits = 1;
      std::uint64_t number = 0;
      // The bound keeps `number` within 32 bits. Once it reaches 1000000 the loop stops, and a
      // further digit fails the separator test below, which rejects the reading.
      while (digits < rest.size() && rest[digits] >= u'0' && rest[digits] <= u'9' && number < 1000000) {
        number = number * 10 + (rest[digits] - u'0');
        ++digits;
      }
      if (digits == 1 || (digits < rest.size() && !isSeparator(rest[digits]))) continue;
      parts.partition = static_cast<std::uint32_t>(number);
      rest.remove_prefix(digits);
    } else if (!rest.empty() && isSeparator(rest.front())) {
      parts.wholeVolume = true;
    } else {
      continue;
    }
    // The leading separator stays: disk.dd#p2/a gives the inner path /a, and disk.dd#p2 an empty
    // one.
    parts.inner.assign(rest);
    readings.push_back(std::move(parts));
  }
  return readings;
}

DiskStatus openImageVolume(std::u16string_view image, bool wholeVolume, std::uint32_t partition,
                           std::shared_ptr<const ImageVolume>& out) {
  // Made on the heap before anything is opened, because the volume will point at the image beside
  // it and neither may move. On an early return its destructor closes the image.
  auto opened = std::make_shared<ImageVolume>();
  if (openImageFile(image, opened->image) != DiskStatus::Ok) return DiskStatus::NotFound;
  PartitionTable table;
  if (const DiskStatus s = readPartitionTable(opened->image, table); s != DiskStatus::Ok) {
    return s == DiskStatus::ReadFailed ? s : DiskStatus::NotFound;
  }
  // The form of the path must agree with the image: "#/" needs one without a table, "#pN" one with
  // a table.
  if (wholeVolume != (table.scheme == PartitionScheme::Volume)) return DiskStatus::NotFound;
  for (const Partition& p : table.partitions) {
    if (p.number != partition) continue;
    if (const DiskStatus s = openDiskVolume(opened->image, p, opened->volume); s != DiskStatus::Ok) return s;
    out = std::move(opened);
    return DiskStatus::Ok;
  }
  return DiskStatus::NotFound;
}

DiskStatus openImagePath(std::u16string_view path, std::shared_ptr<const ImageVolume>& volume, DiskFile& file) {
  for (const ImagePathParts& parts : imagePathReadings(path)) {
    std::shared_ptr<const ImageVolume> opened;
    DiskFile found;
    DiskStatus s = openReading(parts, opened, found);
    // A folder does not end the search, since a shorter image name may still lead to a file.
    if (s == DiskStatus::Ok && found.isFolder) s = DiskStatus::NotFound;
    if (s == DiskStatus::Ok) {
      volume = std::move(opened);
      file = std::move(found);
    }
    if (s != DiskStatus::NotFound) return s;
  }
  return DiskStatus::NotFound;
}

DiskStatus listImageFolder(std::u16string_view path, std::vector<std::u16string>& names) {
  for (const ImagePathParts& parts : imagePathReadings(path)) {
    std::shared_ptr<const ImageVolume> volume;
    DiskFile folder;
    DiskStatus s = openReading(parts, volume, folder);
    if (s == DiskStatus::Ok && !folder.isFolder) s = DiskStatus::NotFound;
    if (s == DiskStatus::NotFound) continue;
    if (s != DiskStatus::Ok) return s;
    std::vector<DiskEntry> entries;
    bool partial = false;
    if (const DiskStatus l = listDiskFolder(volume->volume, folder.fileRef, entries, partial); l != DiskStatus::Ok) {
      return l;
    }
    std::vector<std::u16string> found;
    for (DiskEntry& e : entries) found.push_back(std::move(e.name));
    names = std::move(found);
    return DiskStatus::Ok;
  }
  return DiskStatus::NotFound;
}
