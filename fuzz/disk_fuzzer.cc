// Reads the input as a disk or volume image straight from memory: its partition table, then each
// partition's file system, every folder (each once), every file and stream in it, and a few paths
// looked up by name. A file read whole must equal the same file read in small odd pieces. Touches
// no files.
#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "disk/disk_volume.h"
#include "disk/partition_table.h"

namespace {

// Bounds on the work one input may cause, so that every input of up to 1 MiB ends in well under a
// second: a volume may declare files far larger than itself (sparse runs cost nothing to store).
constexpr std::uint64_t kReadPerFile = 256u << 10;
constexpr std::size_t kMaxFolders = 256;
constexpr std::size_t kMaxFiles = 512;
constexpr std::size_t kMaxPartitions = 8;

struct Budget {
  std::set<std::uint64_t> folders;
  std::size_t files = 0;
};

void readBoth(const DiskVolume& volume, const DiskFile& file) {
  const std::size_t n = static_cast<std::size_t>(file.size < kReadPerFile ? file.size : kReadPerFile);
  std::vector<std::byte> whole(n);
  std::size_t done = 0;
  if (readDiskFile(volume, file, 0, whole, done) != DiskStatus::Ok) return;
  if (done != n) __builtin_trap();  // a file ends at its size, not before
  std::vector<std::byte> piece(4099);
  for (std::size_t at = 0; at < n;) {
    std::size_t got = 0;
    if (readDiskFile(volume, file, at, std::span(piece).first(std::min(piece.size(), n - at)), got) != DiskStatus::Ok) {
      return;
    }
    if (got == 0 || !std::equal(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(got),
                                whole.begin() + static_cast<std::ptrdiff_t>(at))) {
      __builtin_trap();
    }
    at += got;
  }
}

void walk(const DiskVolume& volume, std::uint64_t folder, Budget& budget) {
  if (budget.folders.size() >= kMaxFolders || !budget.folders.insert(folder & 0x0000FFFFFFFFFFFFull).second) return;
  std::vector<DiskEntry> entries;
  bool partial = false;
  if (listDiskFolder(volume, folder, entries, partial) != DiskStatus::Ok) return;
  for (const DiskEntry& e : entries) {
    if (e.isFolder) {
      walk(volume, e.fileRef, budget);
      continue;
    }
    if (++budget.files > kMaxFiles) return;
    DiskFile file;
    if (openDiskFile(volume, e.fileRef, u"", file) == DiskStatus::Ok) readBoth(volume, file);
    std::vector<std::u16string> streams;
    (void)listDiskStreams(volume, e.fileRef, streams);
    for (const std::u16string& s : streams) {
      DiskFile stream;
      if (openDiskFile(volume, e.fileRef, s, stream) == DiskStatus::Ok) readBoth(volume, stream);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ImageSource image = memoryImage(std::span(reinterpret_cast<const std::byte*>(data), size));
  PartitionTable table;
  if (readPartitionTable(image, table) != DiskStatus::Ok) return 0;
  for (std::size_t i = 0; i < table.partitions.size() && i < kMaxPartitions; ++i) {
    const Partition& p = table.partitions[i];
    if (p.offset > image.size || p.size > image.size - p.offset) __builtin_trap();  // entries fit the image
    DiskVolume volume;
    if (openDiskVolume(image, p, volume) != DiskStatus::Ok) continue;
    Budget budget;
    walk(volume, diskRootFolder(volume), budget);
    for (const std::u16string_view path : {u"Windows/System32/config/SYSTEM", u"\\WINDOWS\\system32\\CONFIG\\software",
                                           u"a/b:c", u"EFI/Microsoft/Boot/BCD", u"PROGRA~1/x"}) {
      DiskFile file;
      if (openDiskPath(volume, path, file) == DiskStatus::Ok && !file.isFolder) readBoth(volume, file);
    }
  }
  return 0;
}
