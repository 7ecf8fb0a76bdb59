#include "evidence/image_tree.h"

#include <array>
#include <map>
#include <mutex>
#include <optional>

#include "disk/partition_table.h"
#include "platform/file.h"

namespace {

// NTFS keeps its own files (records 0-15: $MFT, $Extend, ...) and "." in the root folder: they
// are the file system's, never evidence, and "." would lead back into the root.
constexpr std::uint64_t kRecordMask = 0x0000FFFFFFFFFFFF;
constexpr std::uint64_t kFirstUserRecord = 16;
constexpr std::uint32_t kNotFound = 2;        // ERROR_FILE_NOT_FOUND
constexpr std::uint32_t kFileCorrupt = 1392;  // ERROR_FILE_CORRUPT

void markPartial(const ImageTree& tree) { tree.partial->store(true, std::memory_order_relaxed); }

// The volume a tree path lies in, and the path inside it.
const TreeVolume* locate(const ImageTree& tree, std::u16string_view path, std::u16string_view& inner) {
  if (tree.oneVolume) {
    inner = path;
    return tree.volumes.empty() ? nullptr : &tree.volumes.front();
  }
  const std::size_t cut = path.find(u'/');
  const std::u16string_view label = path.substr(0, cut);
  inner = cut == std::u16string_view::npos ? std::u16string_view() : path.substr(cut + 1);
  for (const TreeVolume& v : tree.volumes) {
    if (v.label == label) return &v;
  }
  return nullptr;
}

bool ownFile(const DiskVolume& volume, const DiskEntry& entry) {
  if (entry.name == u"." || entry.name == u"..") return true;
  return volume.kind == VolumeKind::Ntfs && (entry.fileRef & kRecordMask) < kFirstUserRecord;
}

}  // namespace

// A folder as listed, its own files left out, and the folders from the root down to it.
struct CachedFolder {
  std::vector<std::uint64_t> chain;
  std::vector<DiskEntry> entries;
};

struct FolderCache {
  std::mutex lock;
  std::map<std::u16string, CachedFolder, std::less<>> folders;  ///< by tree path; nodes never move
};

namespace {

// The tree path of the folder that holds `path`, whose last component is `last`.
std::u16string_view parentKey(std::u16string_view path, std::u16string_view last) {
  return path.size() > last.size() ? path.substr(0, path.size() - last.size() - 1) : std::u16string_view();
}

// The folder at the tree path `key` (`inner` inside `volume`), listed on first use: a search
// opens every file of a folder, and each would list it again. A folder that cannot be read is
// not kept, and fails each time.
DiskStatus cachedFolder(const ImageTree& tree, const DiskVolume& volume, std::u16string_view key,
                        std::u16string_view inner, const CachedFolder*& out) {
  {
    const std::lock_guard<std::mutex> hold(tree.folders->lock);
    if (const auto it = tree.folders->folders.find(key); it != tree.folders->folders.end()) {
      out = &it->second;
      return DiskStatus::Ok;
    }
  }
  CachedFolder folder;
  if (inner.empty()) {
    folder.chain = {diskRootFolder(volume)};
  } else {
    const std::size_t cut = inner.rfind(u'/');
    const std::u16string_view name = cut == std::u16string_view::npos ? inner : inner.substr(cut + 1);
    const CachedFolder* parent = nullptr;
    if (const DiskStatus s =
            cachedFolder(tree, volume, parentKey(key, name),
                         cut == std::u16string_view::npos ? std::u16string_view() : inner.substr(0, cut), parent);
        s != DiskStatus::Ok) {
      return s;
    }
    std::optional<std::uint64_t> ref;
    for (const DiskEntry& e : parent->entries) {
      if (e.isFolder && e.name == name) ref = e.fileRef;
    }
    if (!ref) return DiskStatus::NotFound;
    folder.chain = parent->chain;
    folder.chain.push_back(*ref);
  }
  std::vector<DiskEntry> listed;
  bool partial = false;
  if (const DiskStatus s = listDiskFolder(volume, folder.chain.back(), listed, partial); s != DiskStatus::Ok) {
    return s == DiskStatus::NotFound ? DiskStatus::Damaged : s;  // a folder's reference that is no folder
  }
  if (partial) markPartial(tree);
  for (DiskEntry& e : listed) {
    if (!ownFile(volume, e)) folder.entries.push_back(std::move(e));
  }
  const std::lock_guard<std::mutex> hold(tree.folders->lock);
  out = &tree.folders->folders.try_emplace(std::u16string(key), std::move(folder)).first->second;
  return DiskStatus::Ok;
}

std::u16string labelOf(std::uint32_t number) {
  std::u16string digits;
  do {
    digits.insert(digits.begin(), static_cast<char16_t>(u'0' + number % 10));
    number /= 10;
  } while (number != 0);
  return u"p" + digits;
}

// One volume of `image`; a volume that holds a file system which could not be read is kept
// without it, so that the search names it as unreadable.
void addVolume(ImageTree& tree, std::u16string_view image, const Partition& p, bool wholeVolume) {
  std::shared_ptr<const ImageVolume> volume;
  switch (openImageVolume(image, wholeVolume, p.number, volume)) {
    case DiskStatus::Ok: break;
    case DiskStatus::NotFound: tree.skipped.push_back({p.number, partitionKindOf(p)}); return;
    case DiskStatus::Damaged:
    case DiskStatus::ReadFailed:
    case DiskStatus::NotSupported:
    case DiskStatus::NoMemory: *tree.partial = true; break;
  }
  if (volume && diskVolumeDamaged(volume->volume)) *tree.partial = true;
  tree.volumes.push_back({wholeVolume ? std::u16string() : labelOf(p.number), std::move(volume)});
}

// A plain file holding a disk or a volume; a hive is none, whatever its bytes after "regf".
bool openWholeImage(std::u16string_view path, ImageTree& out) {
  if (!pathExists(path) || isFolder(path)) return false;
  ByteSource head;
  if (!openByteSource(path, head)) return false;
  std::array<std::byte, 4> magic{};
  std::size_t done = 0;
  const bool hive = readSourceAt(head, 0, magic, done) == 0 && done == magic.size() && magic[0] == std::byte{'r'} &&
                    magic[1] == std::byte{'e'} && magic[2] == std::byte{'g'} && magic[3] == std::byte{'f'};
  closeByteSource(head);
  if (hive) return false;
  ImageSource image;
  if (openImageFile(path, image) != DiskStatus::Ok) return false;
  PartitionTable table;
  const DiskStatus s = readPartitionTable(image, table);
  closeImage(image);
  if (s != DiskStatus::Ok) return false;
  ImageTree tree;
  tree.folders = std::make_shared<FolderCache>();
  tree.image.assign(path);
  if (table.damaged) *tree.partial = true;
  tree.oneVolume = table.scheme == PartitionScheme::Volume;
  for (const Partition& p : table.partitions) addVolume(tree, path, p, tree.oneVolume);
  if (tree.oneVolume && tree.volumes.empty()) return false;  // a boot sector of no file system read here
  out = std::move(tree);
  return true;
}

}  // namespace

bool openImageTree(std::u16string_view path, ImageTree& out) {
  if (openWholeImage(path, out)) return true;
  if (path.find(u'#') == std::u16string_view::npos || pathExists(path)) return false;
  for (const ImagePathParts& parts : imagePathReadings(path)) {
    if (parts.inner.find_first_not_of(u"/\\") != std::u16string::npos) continue;
    ImageTree tree;
    tree.folders = std::make_shared<FolderCache>();
    tree.image = parts.image;
    tree.oneVolume = true;
    Partition p;
    p.number = parts.partition;
    addVolume(tree, parts.image, p, parts.wholeVolume);
    if (tree.volumes.empty()) continue;
    out = std::move(tree);
    return true;
  }
  return false;
}

std::uint32_t listImageTree(const ImageTree& tree, std::u16string_view path, std::vector<FolderEntry>& entries) {
  if (!tree.oneVolume && path.empty()) {
    std::vector<FolderEntry> top;
    for (const TreeVolume& v : tree.volumes) top.push_back({v.label, EntryKind::Folder});
    entries = std::move(top);
    return 0;
  }
  std::u16string_view inner;
  const TreeVolume* at = locate(tree, path, inner);
  if (at == nullptr) return kNotFound;
  if (!at->volume) return kFileCorrupt;
  const DiskVolume& volume = at->volume->volume;
  const CachedFolder* folder = nullptr;
  if (const DiskStatus s = cachedFolder(tree, volume, path, inner, folder); s != DiskStatus::Ok) {
    if (s != DiskStatus::NotFound) markPartial(tree);
    return s == DiskStatus::NotFound ? kNotFound : kFileCorrupt;
  }
  std::vector<FolderEntry> found;
  std::vector<std::u16string> streams;
  for (const DiskEntry& e : folder->entries) {
    if (e.isFolder) {
      // A folder index that names a folder above it (damage) would lead round for ever.
      bool loops = false;
      for (std::uint64_t up : folder->chain) loops = loops || (up & kRecordMask) == (e.fileRef & kRecordMask);
      if (loops) {
        markPartial(tree);
        continue;
      }
      found.push_back({e.name, EntryKind::Folder});
      continue;
    }
    streams.clear();
    if (listDiskStreams(volume, e.fileRef, streams) != DiskStatus::Ok) markPartial(tree);
    for (const std::u16string& stream : streams) found.push_back({e.name + u':' + stream, EntryKind::File});
    found.push_back({e.name, EntryKind::File});
  }
  entries = std::move(found);
  return 0;
}

bool openImageTreeFile(const ImageTree& tree, std::u16string_view path, ByteSource& out) {
  std::u16string_view inner;
  const TreeVolume* place = locate(tree, path, inner);
  if (place == nullptr || !place->volume) return false;
  const DiskVolume& volume = place->volume->volume;
  const std::size_t cut = inner.rfind(u'/');
  const std::u16string_view folder = cut == std::u16string_view::npos ? std::u16string_view() : inner.substr(0, cut);
  std::u16string_view name;
  std::u16string_view stream;
  const std::u16string_view last = cut == std::u16string_view::npos ? inner : inner.substr(cut + 1);
  splitStreamName(last, name, stream);
  const CachedFolder* at = nullptr;
  if (const DiskStatus s = cachedFolder(tree, volume, parentKey(path, last), folder, at); s != DiskStatus::Ok) {
    if (s != DiskStatus::NotFound) markPartial(tree);
    return false;
  }
  for (const DiskEntry& e : at->entries) {
    if (e.isFolder || e.name != name) continue;
    return openVolumeByteSource(place->volume, e.fileRef, stream, out);
  }
  return false;
}

std::u16string shownImagePath(const ImageTree& tree, std::u16string_view path) {
  std::u16string shown = tree.image;
  shown.push_back(u'#');
  if (tree.oneVolume && !tree.volumes.empty()) {
    shown.append(tree.volumes.front().label);
    shown.push_back(u'/');
  }
  shown.append(path);
  return shown;
}

std::u16string_view partitionKindName(PartitionKind kind) {
  switch (kind) {
    case PartitionKind::Other: break;
    case PartitionKind::Extended: return u"extended";
    case PartitionKind::EfiSystem: return u"efi-system";
    case PartitionKind::MicrosoftReserved: return u"microsoft-reserved";
    case PartitionKind::BasicData: return u"basic-data";
    case PartitionKind::WindowsRecovery: return u"windows-recovery";
    case PartitionKind::Linux: return u"linux";
    case PartitionKind::LinuxSwap: return u"linux-swap";
  }
  return u"unknown";
}
