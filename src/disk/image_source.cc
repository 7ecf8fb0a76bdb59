/*
 * Gives memory, a single file, a split set of files and a container one way to be read: by offset
 * and length through readImageAt. openImageFile tries the container formats first, then opens the
 * plain file and, from a first piece, the numbered ones after it. Reads depend on the pieces lying
 * in order, each starting where the one before ends. closeImage releases what was opened.
 */
#include "disk/image_source.h"

#include <algorithm>

#include "disk/container.h"

namespace {

// More pieces than any imager writes (they count to 999, a few to 9999): a folder of numbered
// files is not read on without end.
constexpr std::size_t kMaxPieces = 10000;

// A short read counts as a failure, so Ok means that `room` was filled completely.
DiskStatus readPiece(const ImagePiece& piece, std::uint64_t at, std::span<std::byte> room) {
  std::size_t done = 0;
  if (readFileBytesAt(piece.file, at, room, done) != 0 || done != room.size()) return DiskStatus::ReadFailed;
  return DiskStatus::Ok;
}

}  // namespace

// The bytes are borrowed, not copied, and must outlive the image.
ImageSource memoryImage(std::span<const std::byte> bytes) {
  ImageSource image;
  image.memory = bytes;
  image.size = bytes.size();
  return image;
}

// Counts up the digits after the last dot, carrying by hand: x.009 gives x.010. The result is
// empty for fewer than three digits, no dot before them, or nothing before the dot.
std::u16string nextPieceName(std::u16string_view path) {
  std::size_t digits = 0;
  while (digits < path.size() && path[path.size() - 1 - digits] >= u'0' && path[path.size() - 1 - digits] <= u'9') {
    ++digits;
  }
  const std::size_t stem = path.size() - digits;
  if (digits < 3 || stem < 2 || path[stem - 1] != u'.') return {};
  std::u16string next(path);
  std::size_t at = next.size();
  while (at > stem && next[at - 1] == u'9') next[--at] = u'0';
  if (at == stem) {
    next.insert(stem, 1, u'1');  // 999 -> 1000
  } else {
    ++next[at - 1];
  }
  return next;
}

ImageSource containerImage(std::shared_ptr<const Container> container) {
  ImageSource image;
  image.kind = ImageKind::Container;
  // Read before the pointer is moved from on the next line.
  image.size = container->size;
  image.container = std::move(container);
  return image;
}

DiskStatus openImageFile(std::u16string_view path, ImageSource& out) {
  std::shared_ptr<const Container> container;
  // NotFound means the file is no container and is opened as plain bytes below; a container that
  // fails otherwise is reported, not read raw.
  if (const DiskStatus s = openContainer(path, container); s != DiskStatus::NotFound) {
    if (s == DiskStatus::Ok) out = containerImage(std::move(container));
    return s;
  }
  ImageSource image;
  image.kind = ImageKind::File;
  std::u16string name(path);
  // A split image starts at piece .000 or .001; a later piece named alone is a file of its own.
  const bool first = name.size() > 4 && (name.ends_with(u".000") || name.ends_with(u".001"));
  while (true) {
    ImagePiece piece;
    if (openInputFile(name, piece.file, piece.size) != 0) {
      if (!image.pieces.empty()) break;
      return DiskStatus::ReadFailed;
    }
    // The running total becomes the piece's start, which keeps the starts in ascending order for
    // the binary search in readImageAt.
    piece.start = image.size;
    image.size += piece.size;
    image.pieces.push_back(piece);
    if (!first || image.pieces.size() >= kMaxPieces) break;
    name = nextPieceName(name);
    if (!pathExists(name)) break;
  }
  // A lone .001 file stays of kind File and is read without a search.
  if (image.pieces.size() > 1) image.kind = ImageKind::Split;
  out = std::move(image);
  return DiskStatus::Ok;
}

DiskStatus readImageAt(const ImageSource& image, std::uint64_t offset, std::span<std::byte> room) {
  // Written as a subtraction so that a huge offset cannot wrap the sum. It covers every kind, so
  // the cases below may rely on the range.
  if (offset > image.size || image.size - offset < room.size()) return DiskStatus::Damaged;
  switch (image.kind) {
    case ImageKind::Memory:
      std::copy_n(image.memory.begin() + static_cast<std::ptrdiff_t>(offset), room.size(), room.begin());
      return DiskStatus::Ok;
    case ImageKind::File: return readPiece(image.pieces.front(), offset, room);
    case ImageKind::Container: return readContainerAt(*image.container, offset, room);
    case ImageKind::Split: {
      // The last piece that starts at or before the offset, then on through the next ones.
      auto it = std::upper_bound(image.pieces.begin(), image.pieces.end(), offset,
                                 [](std::uint64_t at, const ImagePiece& p) { return at < p.start; });
      if (it == image.pieces.begin()) return DiskStatus::Damaged;
      --it;
      while (!room.empty()) {
        if (it == image.pieces.end()) return DiskStatus::Damaged;
        const std::uint64_t inPiece = offset - it->start;
        // Passes over empty pieces, which hold no byte to read.
        if (inPiece >= it->size) {
          ++it;
          continue;
        }
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(room.size(), it->size - inPiece));
        if (const DiskStatus s = readPiece(*it, inPiece, room.first(n)); s != DiskStatus::Ok) return s;
        room = room.subspan(n);
        offset += n;
        // Either this piece was read to its end or `room` is full. With pieces of 100 bytes, 100
        // bytes from offset 150 take 50 from the second and 50 from the third.
        ++it;
      }
      return DiskStatus::Ok;
    }
  }
  return DiskStatus::Damaged;
}

// The list is emptied after closing, so a second call has no file left to close, and a size of 0
// makes later reads of one byte or more fail.
void closeImage(ImageSource& image) {
  for (ImagePiece& piece : image.pieces) {
    if (piece.file.value != -1) (void)closeFile(piece.file);
    piece.file.value = -1;
  }
  image.pieces.clear();
  image.container.reset();
  image.size = 0;
}
