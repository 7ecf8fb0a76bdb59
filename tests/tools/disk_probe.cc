// Shows what the disk readers see in an image, for the disk image tests (tests/disk/), which
// compare it with what the Sleuth Kit sees:
//   disk_probe parts IMAGE             one line a partition: number, first sector, sectors, what the
//                                      table says it is for
//   disk_probe tree IMAGE N            every name of partition N (0: a volume image), one a line:
//                                      path, size, record number; streams as path:stream
//   disk_probe cat IMAGE N PATH        the file's bytes, read in pieces of odd sizes
//   disk_probe raw IMAGE [BYTES]       the whole disk a container (or raw image) holds, in
//                                      pieces of odd sizes, or of BYTES each
// The last line of parts and tree is "damaged" when parts of the table, the file system or the
// container could not be read; "parent not found: PATH" on standard error names a missing parent. Exit status: 0, 1 for a file not found, 2 for a failure of any other kind.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "disk/container.h"
#include "disk/byte_source.h"
#include "disk/disk_volume.h"
#include "disk/image_path.h"
#include "disk/partition_kind.h"
#include "disk/partition_table.h"
#include "text/utf.h"

namespace {

const char* kindName(PartitionKind kind) {
  switch (kind) {
    case PartitionKind::Other: return "other";
    case PartitionKind::Extended: return "extended";
    case PartitionKind::EfiSystem: return "efi";
    case PartitionKind::MicrosoftReserved: return "msr";
    case PartitionKind::BasicData: return "basic";
    case PartitionKind::WindowsRecovery: return "recovery";
    case PartitionKind::Linux: return "linux";
    case PartitionKind::LinuxSwap: return "swap";
  }
  return "?";
}

const char* statusName(DiskStatus s) {
  switch (s) {
    case DiskStatus::Ok: return "ok";
    case DiskStatus::NotFound: return "not found";
    case DiskStatus::Damaged: return "damaged";
    case DiskStatus::ReadFailed: return "read failed";
    case DiskStatus::NotSupported: return "not supported";
    case DiskStatus::NoMemory: return "no memory";
  }
  return "?";
}

int fail(DiskStatus s) {
  std::fprintf(stderr, "disk_probe: %s\n", statusName(s));
  return s == DiskStatus::NotFound ? 1 : 2;
}

void tree(const DiskVolume& volume, std::uint64_t folder, const std::string& prefix, std::set<std::uint64_t>& seen,
          bool& damaged) {
  std::vector<DiskEntry> entries;
  // Each folder once: a damaged index may name a folder above it.
  if (!seen.insert(folder & 0xFFFFFFFFFFFFull).second) {
    damaged = true;
    return;
  }
  if (listDiskFolder(volume, folder, entries, damaged) != DiskStatus::Ok) {
    damaged = true;
    return;
  }
  for (const DiskEntry& e : entries) {
    if (e.name == u".") continue;
    const std::string path = prefix + toUtf8(e.name);
    std::printf("%s%s\t%llu\t%llu\n", path.c_str(), e.isFolder ? "/" : "", static_cast<unsigned long long>(e.size),
                static_cast<unsigned long long>(e.fileRef & 0xFFFFFFFFFFFFull));
    std::vector<std::u16string> streams;
    if (listDiskStreams(volume, e.fileRef, streams) != DiskStatus::Ok) damaged = true;
    for (const std::u16string& s : streams) {
      DiskFile file;
      const bool open = openDiskFile(volume, e.fileRef, s, file) == DiskStatus::Ok;
      damaged = damaged || !open;
      std::printf("%s:%s\t%llu\t%llu\n", path.c_str(), toUtf8(s).c_str(), static_cast<unsigned long long>(file.size),
                  static_cast<unsigned long long>(e.fileRef & 0xFFFFFFFFFFFFull));
    }
    // The root's own entry "." is not followed.
    if (e.isFolder && (e.fileRef & 0xFFFFFFFFFFFFull) != (folder & 0xFFFFFFFFFFFFull)) {
      tree(volume, e.fileRef, path + "/", seen, damaged);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: disk_probe parts|tree|cat IMAGE [N [PATH]]\n");
    return 2;
  }
  const std::string mode = argv[1];
  ImageSource image;
  if (const DiskStatus s = openImageFile(decodeUtf8(argv[2]), image); s != DiskStatus::Ok) return fail(s);
  const bool containerHurt = image.container && containerDamaged(*image.container);
  if (image.container && !containerMissingParent(*image.container).empty()) {
    std::fprintf(stderr, "parent not found: %s\n", toUtf8(containerMissingParent(*image.container)).c_str());
  }
  if (mode == "raw") {
    // Pieces of odd sizes, or of the size given (a long read, which a container spreads over
    // threads).
    std::vector<std::byte> room(argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 70001);
    if (room.empty()) return 2;
    for (std::uint64_t at = 0; at < image.size;) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(room.size(), image.size - at));
      if (const DiskStatus s = readImageAt(image, at, std::span(room).first(n)); s != DiskStatus::Ok) return fail(s);
      std::fwrite(room.data(), 1, n, stdout);
      at += n;
    }
    return 0;
  }
  PartitionTable table;
  if (const DiskStatus s = readPartitionTable(image, table); s != DiskStatus::Ok) return fail(s);
  if (mode == "parts") {
    for (const Partition& p : table.partitions) {
      std::printf("%u\t%llu\t%llu\t%s\n", p.number, static_cast<unsigned long long>(p.offset / table.sectorSize),
                  static_cast<unsigned long long>(p.size / table.sectorSize), kindName(partitionKindOf(p)));
    }
    if (table.damaged || containerHurt) std::printf("damaged\n");
    return 0;
  }
  if (argc < 4) return 2;
  const unsigned long number = std::strtoul(argv[3], nullptr, 10);
  const Partition* partition = nullptr;
  for (const Partition& p : table.partitions) {
    if (p.number == number) partition = &p;
  }
  if (partition == nullptr) return fail(DiskStatus::NotFound);
  DiskVolume volume;
  if (const DiskStatus s = openDiskVolume(image, *partition, volume); s != DiskStatus::Ok) return fail(s);
  if (mode == "tree") {
    bool damaged = diskVolumeDamaged(volume) || containerHurt;
    std::set<std::uint64_t> seen;
    tree(volume, diskRootFolder(volume), "", seen, damaged);
    if (damaged) std::printf("damaged\n");
    return 0;
  }
  if (mode != "cat" || argc < 5) return 2;
  // Through the byte source that a hive is read from: the volume opened once and shared, the file
  // opened by the reference its path gives (a stream by its path alone).
  std::shared_ptr<const ImageVolume> shared;
  if (const DiskStatus s = openImageVolume(decodeUtf8(argv[2]), partition->number == 0, partition->number, shared);
      s != DiskStatus::Ok) {
    return fail(s);
  }
  const std::u16string path = decodeUtf8(argv[4]);
  DiskFile file;
  if (const DiskStatus s = openDiskPath(shared->volume, path, file); s != DiskStatus::Ok) return fail(s);
  if (file.isFolder) return fail(DiskStatus::NotFound);
  ByteSource source;
  const bool viaSource = path.find(u':') == std::u16string::npos;
  if (viaSource && !openVolumeByteSource(shared, file.fileRef, u"", source)) return fail(DiskStatus::Damaged);
  // Pieces of odd sizes, so that reads start and end inside clusters and compression units.
  std::vector<std::byte> room(70001);
  for (std::uint64_t at = 0; at < file.size;) {
    std::size_t done = 0;
    if (viaSource) {
      if (readSourceAt(source, at, room, done) != 0) return fail(DiskStatus::Damaged);
    } else if (const DiskStatus s = readDiskFile(shared->volume, file, at, room, done); s != DiskStatus::Ok) {
      return fail(s);
    }
    if (done == 0) return fail(DiskStatus::Damaged);
    std::fwrite(room.data(), 1, done, stdout);
    at += done;
  }
  closeByteSource(source);
  return 0;
}
