#include "disk/byte_source.h"

#include "disk/image_path.h"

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
  // Only a name that no plain file answers to is looked for inside an image.
  if (path.find(u'#') == std::u16string_view::npos ||
      openImagePath(path, source.volume, source.inVolume) != DiskStatus::Ok) {
    return false;
  }
  source.size = source.inVolume.size;
  out = std::move(source);
  return true;
}

bool openVolumeByteSource(const std::shared_ptr<const ImageVolume>& volume, std::uint64_t fileRef,
                          std::u16string_view stream, ByteSource& out) {
  ByteSource source;
  if (!volume || openDiskFile(volume->volume, fileRef, stream, source.inVolume) != DiskStatus::Ok ||
      source.inVolume.isFolder) {
    return false;
  }
  source.volume = volume;
  source.size = source.inVolume.size;
  out = std::move(source);
  return true;
}

std::uint32_t readSourceAt(const ByteSource& source, std::uint64_t offset, std::span<std::byte> room,
                           std::size_t& done) {
  if (!source.volume) return readFileBytesAt(source.file, offset, room, done);
  return readDiskFile(source.volume->volume, source.inVolume, offset, room, done) == DiskStatus::Ok ? 0
                                                                                                   : kImageReadFailed;
}

void closeByteSource(ByteSource& source) {
  if (source.file.value != -1) (void)closeFile(source.file);
  source.file.value = -1;
  source.volume.reset();
  source.inVolume = DiskFile{};
}

std::uint32_t listSourceFolder(std::u16string_view folder, std::vector<std::u16string>& names) {
  const std::uint32_t status = listFolder(folder, names);
  if (status == 0 || folder.find(u'#') == std::u16string_view::npos) return status;
  return listImageFolder(folder, names) == DiskStatus::Ok ? 0 : status;
}

std::uint32_t imageFileStatus(std::u16string_view path) {
  std::shared_ptr<const ImageVolume> volume;
  DiskFile file;
  if (path.find(u'#') == std::u16string_view::npos) return kFileNotFound;
  switch (openImagePath(path, volume, file)) {
    case DiskStatus::Ok: return 0;
    case DiskStatus::NotFound: return kFileNotFound;
    case DiskStatus::Damaged:
    case DiskStatus::ReadFailed:
    case DiskStatus::NotSupported:
    case DiskStatus::NoMemory: break;
  }
  return kImageFileDamaged;
}
