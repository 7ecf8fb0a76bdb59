#include "disk/byte_source.h"

bool openByteSource(std::u16string_view path, ByteSource& out) {
  ByteSource source;
  if (openInputFile(path, source.file, source.size) != 0) return false;
  out = source;
  return true;
}

std::uint32_t readSourceAt(const ByteSource& source, std::uint64_t offset, std::span<std::byte> room,
                           std::size_t& done) {
  return readFileBytesAt(source.file, offset, room, done);
}

void closeByteSource(ByteSource& source) {
  if (source.file.value != -1) (void)closeFile(source.file);
  source.file.value = -1;
}
