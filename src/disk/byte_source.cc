/*
 * Opens a plain file, a file inside a disk image, a ZIP member or a span of memory as one
 * ByteSource, then reads and closes it whatever holds the bytes. Opening fills in the members of
 * one kind, and readSourceAt picks its reader from them: ZIP member, memory, image volume, else
 * the plain file. Sources inside one image hold its volume by shared_ptr, so closing one leaves
 * the others readable. Folder listing and the status lookup also try images and archives, but hand
 * back no source.
 */
#include "disk/byte_source.h"

#include <algorithm>
#include <cstring>

#include "disk/image_path.h"
#include "disk/zip_archive.h"

namespace {

// What a file inside an image reports when its bytes cannot be read (ERROR_READ_FAULT): the
// reader above takes any non-zero code as a failed read.
constexpr std::uint32_t kImageReadFailed = 30;
constexpr std::uint32_t kFileNotFound = 2;

}  // namespace

bool openByteSource(std::u16string_view path, ByteSource& out) {
  ByteSource source;
  if (openInputFile(path, source.file, source.size) == 0) {
    out = source;
    return true;
  }
  // Only a name that no plain file answers to is looked for inside an image, or a ZIP archive.
  if (path.find(u'#') == std::u16string_view::npos) return false;
  if (openImagePath(path, source.volume, source.inVolume) != DiskStatus::Ok) {
    // Any failure of the image lookup leads here, not only NotFound. The source is filled in a
    // local, so a failure here too leaves the caller's untouched.
    auto member = std::make_shared<ZipMember>();
    if (openZipPath(path, *member) != DiskStatus::Ok) return false;
    source.size = member->size;
    source.inZip = std::move(member);
    out = std::move(source);
    return true;
  }
  source.size = source.inVolume.size;
  out = std::move(source);
  return true;
}

bool openVolumeByteSource(const std::shared_ptr<const ImageVolume>& volume, std::uint64_t fileRef,
                          std::u16string_view stream, ByteSource& out) {
  ByteSource source;
  // The null test must come first, since the next operand dereferences the volume.
  if (!volume || openDiskFile(volume->volume, fileRef, stream, source.inVolume) != DiskStatus::Ok ||
      source.inVolume.isFolder) {
    return false;
  }
  source.volume = volume;
  source.size = source.inVolume.size;
  out = std::move(source);
  return true;
}

ByteSource memoryByteSource(std::span<const std::byte> bytes) {
  ByteSource source;
  source.size = bytes.size();
  source.memory = bytes;
  source.inMemory = true;
  return source;
}

std::uint32_t readSourceAt(const ByteSource& source, std::uint64_t offset, std::span<std::byte> room,
                           std::size_t& done) {
  if (source.inZip) return readZipMember(*source.inZip, offset, room, done) == DiskStatus::Ok ? 0 : kImageReadFailed;
  if (source.inMemory) {
    // An offset past the end is clamped to it, so the subtraction below cannot wrap. With 10 bytes
    // held and room for 4, offset 8 gives 2 bytes and offset 12 gives none, still with status 0.
    const std::size_t start = offset < source.memory.size() ? static_cast<std::size_t>(offset) : source.memory.size();
    done = std::min(room.size(), source.memory.size() - start);
    if (done != 0) std::memcpy(room.data(), source.memory.data() + start, done);
    return 0;
  }
  if (!source.volume) return readFileBytesAt(source.file, offset, room, done);
  return readDiskFile(source.volume->volume, source.inVolume, offset, room, done) == DiskStatus::Ok ? 0
                                                                                                   : kImageReadFailed;
}

void closeByteSource(ByteSource& source) {
  // -1 stands for no open file; setting it after the close keeps a second call from closing the
  // handle again.
  if (source.file.value != -1) (void)closeFile(source.file);
  source.file.value = -1;
  source.volume.reset();
  source.inVolume = DiskFile{};
  source.inZip.reset();
  source.memory = {};
  source.inMemory = false;
}

std::uint32_t listSourceFolder(std::u16string_view folder, std::vector<std::u16string>& names) {
  const std::uint32_t status = listFolder(folder, names);
  if (status == 0 || folder.find(u'#') == std::u16string_view::npos) return status;
  if (listImageFolder(folder, names) == DiskStatus::Ok) return 0;
  // Tries each '#' as the end of the archive's path, from the right: "a#b#c" is split into "a#b"
  // and "c", then "a" and "b#c". Stopping at 0 rules out an empty archive path and keeps at - 1
  // from wrapping.
  for (std::size_t at = folder.rfind(u'#'); at != std::u16string_view::npos && at != 0; at = folder.rfind(u'#', at - 1)) {
    std::shared_ptr<const ZipArchive> archive;
    if (openZipArchive(folder.substr(0, at), archive) != DiskStatus::Ok) continue;
    names = zipFolderNames(*archive, folder.substr(at + 1));
    return 0;
  }
  return status;
}

std::uint32_t imageFileStatus(std::u16string_view path) {
  std::shared_ptr<const ImageVolume> volume;
  DiskFile file;
  if (path.find(u'#') == std::u16string_view::npos) return kFileNotFound;
  DiskStatus s = openImagePath(path, volume, file);
  // Only NotFound goes on to the ZIP lookup: an image that was damaged or failed to read keeps
  // that answer and ends as kImageFileDamaged.
  if (s == DiskStatus::NotFound) {
    ZipMember member;
    s = openZipPath(path, member);
  }
  switch (s) {
    case DiskStatus::Ok: return 0;
    case DiskStatus::NotFound: return kFileNotFound;
    case DiskStatus::Damaged:
    case DiskStatus::ReadFailed:
    case DiskStatus::NotSupported:
    case DiskStatus::NoMemory: break;
  }
  return kImageFileDamaged;
}
