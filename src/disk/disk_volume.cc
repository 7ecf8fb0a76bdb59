/*
 * Sends each volume call to the NTFS or FAT reader according to the kind that openDiskVolume found
 * in the boot sector. References from diskRootFolder or a listing go back into listDiskFolder and
 * openDiskFile, while openDiskPath starts from a path instead. Either way of opening ends in
 * ntfsFileOf or fatFileOf, which fill the DiskFile that readDiskFile needs. A volume of unknown
 * kind answers NotFound to listing, opening and reading.
 */
#include "disk/disk_volume.h"

#include <array>

#include "disk/ntfs_open.h"
#include "disk/ntfs_tree.h"

namespace {

DiskStatus ntfsFileOf(const NtfsVolume& volume, const NtfsFile& file, std::u16string_view stream, DiskFile& out) {
  DiskFile f;
  f.fileRef = file.ref;
  // A folder asked for without a stream name has no data to open, so it returns with size 0. With
  // a stream name it goes on, and the result is then a readable stream with isFolder false.
  if ((file.flags & kRecordFolder) != 0 && stream.empty()) {
    f.isFolder = true;
    out = std::move(f);
    return DiskStatus::Ok;
  }
  if (const DiskStatus s = openNtfsAttribute(volume, file, kAttrData, stream, f.ntfs); s != DiskStatus::Ok) return s;
  f.size = f.ntfs.size;
  out = std::move(f);
  return DiskStatus::Ok;
}

DiskStatus fatFileOf(const FatVolume& volume, const FatNode& node, std::u16string_view stream, DiskFile& out) {
  if (!stream.empty()) return DiskStatus::NotFound;  // FAT has no streams
  DiskFile f;
  f.fileRef = node.ref;
  f.isFolder = node.isFolder;
  f.size = node.size;
  // Only a file's cluster chain is collected; for a folder fatChain stays empty.
  if (!node.isFolder) {
    if (const DiskStatus s = fatChainOf(volume, node, f.fatChain); s != DiskStatus::Ok) return s;
  }
  out = std::move(f);
  return DiskStatus::Ok;
}

}  // namespace

DiskStatus openDiskVolume(const ImageSource& image, const Partition& partition, DiskVolume& out) {
  if (partition.extended) return DiskStatus::NotFound;
  std::array<std::byte, kBootSectorSize> boot{};
  // Without this check, the read below would run past a tiny partition and could take a
  // neighbour's bytes for its boot sector.
  if (partition.size < boot.size()) return DiskStatus::NotFound;
  if (const DiskStatus s = readImageAt(image, partition.offset, boot); s != DiskStatus::Ok) return s;
  // The volume is built aside, so a reader that fails leaves `out` as it was.
  DiskVolume v;
  v.kind = volumeKindOf(boot);
  switch (v.kind) {
    case VolumeKind::Ntfs:
      if (const DiskStatus s = openNtfsVolume(image, partition.offset, partition.size, v.ntfs); s != DiskStatus::Ok) {
        return s;
      }
      break;
    case VolumeKind::Fat:
      if (const DiskStatus s = openFatVolume(image, partition.offset, partition.size, v.fat); s != DiskStatus::Ok) {
        return s;
      }
      break;
    case VolumeKind::Unknown: return DiskStatus::NotFound;
  }
  out = std::move(v);
  return DiskStatus::Ok;
}

bool diskVolumeDamaged(const DiskVolume& volume) {
  return volume.kind == VolumeKind::Ntfs && volume.ntfs.upcaseDamaged;
}

std::uint64_t diskRootFolder(const DiskVolume& volume) {
  // FAT has no record number for its root, so 0 stands for it and is what openFatNode receives.
  return volume.kind == VolumeKind::Ntfs ? kRootRecord : 0;
}

DiskStatus listDiskFolder(const DiskVolume& volume, std::uint64_t folder, std::vector<DiskEntry>& out, bool& partial) {
  switch (volume.kind) {
    case VolumeKind::Ntfs: return listNtfsFolder(volume.ntfs, folder, out, partial);
    case VolumeKind::Fat: {
      FatNode node;
      if (const DiskStatus s = openFatNode(volume.fat, folder, node); s != DiskStatus::Ok) return s;
      return listFatFolder(volume.fat, node, out, partial);
    }
    case VolumeKind::Unknown: break;
  }
  return DiskStatus::NotFound;
}

DiskStatus listDiskStreams(const DiskVolume& volume, std::uint64_t fileRef, std::vector<std::u16string>& out) {
  // Other kinds succeed here without touching `out`.
  if (volume.kind != VolumeKind::Ntfs) return DiskStatus::Ok;
  NtfsFile file;
  if (const DiskStatus s = openNtfsFile(volume.ntfs, fileRef, file); s != DiskStatus::Ok) return s;
  std::vector<std::u16string> names;
  ntfsStreamNames(file, names);
  // The names found are handed over even when the file is damaged, so a caller can show them along
  // with the Damaged status.
  out = std::move(names);
  return file.damaged ? DiskStatus::Damaged : DiskStatus::Ok;
}

DiskStatus openDiskFile(const DiskVolume& volume, std::uint64_t fileRef, std::u16string_view stream, DiskFile& out) {
  switch (volume.kind) {
    case VolumeKind::Ntfs: {
      NtfsFile file;
      if (const DiskStatus s = openNtfsFile(volume.ntfs, fileRef, file); s != DiskStatus::Ok) return s;
      return ntfsFileOf(volume.ntfs, file, stream, out);
    }
    case VolumeKind::Fat: {
      FatNode node;
      if (const DiskStatus s = openFatNode(volume.fat, fileRef, node); s != DiskStatus::Ok) return s;
      return fatFileOf(volume.fat, node, stream, out);
    }
    case VolumeKind::Unknown: break;
  }
  return DiskStatus::NotFound;
}

DiskStatus openDiskPath(const DiskVolume& volume, std::u16string_view path, DiskFile& out) {
  switch (volume.kind) {
    case VolumeKind::Ntfs: {
      NtfsFile file;
      std::u16string stream;
      // The NTFS lookup also splits off the stream name, which ntfsFileOf then opens; it is empty
      // for the plain data.
      if (const DiskStatus s = findNtfsPath(volume.ntfs, path, file, stream); s != DiskStatus::Ok) return s;
      return ntfsFileOf(volume.ntfs, file, stream, out);
    }
    case VolumeKind::Fat: {
      // No name on FAT holds a ':', so "name:stream" is found by no lookup.
      FatNode node;
      if (const DiskStatus s = findFatPath(volume.fat, path, node); s != DiskStatus::Ok) return s;
      return fatFileOf(volume.fat, node, u"", out);
    }
    case VolumeKind::Unknown: break;
  }
  return DiskStatus::NotFound;
}

DiskStatus readDiskFile(const DiskVolume& volume, const DiskFile& file, std::uint64_t offset, std::span<std::byte> room,
                        std::size_t& done) {
  // `file` must have been opened on this same volume: only the half that matches its kind is
  // filled. FAT also needs the size, since a cluster chain does not tell where the data ends
  // inside its last cluster.
  switch (volume.kind) {
    case VolumeKind::Ntfs: return readStreamAt(volume.ntfs.geometry, file.ntfs, offset, room, done);
    case VolumeKind::Fat: return readFatFile(volume.fat, file.fatChain, file.size, offset, room, done);
    case VolumeKind::Unknown: break;
  }
  return DiskStatus::NotFound;
}
