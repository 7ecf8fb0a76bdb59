// Reads the input as a container (E01, VHD, VHDX, QCOW2, VMDK, told by its content) straight from
// memory, with no segment or parent beside it, and reads the disk it holds: its start, and pieces
// spread over the rest, each whole and again in small odd pieces, which must agree. Then the
// partition table of that disk. A ZIP archive has its members opened and read instead. Touches no
// files.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "disk/container.h"
#include "disk/image_source.h"
#include "disk/partition_table.h"
#include "disk/zip_archive.h"

namespace {

// Bounds on the work one input may cause: a container may declare a disk of terabytes.
constexpr std::uint64_t kStart = 512u << 10;
constexpr std::uint64_t kSpread = 16;
constexpr std::size_t kPiece = 64u << 10;

void readBoth(const Container& c, std::uint64_t at, std::size_t n) {
  std::vector<std::byte> whole(n);
  if (readContainerAt(c, at, whole) != DiskStatus::Ok) return;
  std::vector<std::byte> piece(3001);
  for (std::size_t done = 0; done < n;) {
    const std::size_t k = std::min(piece.size(), n - done);
    if (readContainerAt(c, at + done, std::span(piece).first(k)) != DiskStatus::Ok) return;
    if (!std::equal(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(k),
                    whole.begin() + static_cast<std::ptrdiff_t>(done))) {
      __builtin_trap();  // the same bytes, however they are asked for
    }
    done += k;
  }
}

}  // namespace

void readZip(std::span<const std::byte> bytes) {
  std::shared_ptr<const ZipArchive> archive;
  if (openZipFile(memoryContainerFile(bytes), archive) != DiskStatus::Ok) return;
  std::size_t opened = 0;
  for (const ZipEntry& e : archive->entries) {
    if (++opened > 64) break;
    (void)zipFolderNames(*archive, e.name);
    ZipMember m;
    if (openZipMember(archive, e.name, m) != DiskStatus::Ok) continue;
    std::vector<std::byte> room(4099);
    std::size_t done = 0;
    for (std::uint64_t at = 0; at < m.size && at < kStart; at += done) {
      if (readZipMember(m, at, room, done) != DiskStatus::Ok || done == 0) break;
    }
  }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  readZip(std::as_bytes(std::span(data, size)));
  std::shared_ptr<const Container> c;
  if (memoryContainer(std::as_bytes(std::span(data, size)), c) != DiskStatus::Ok) return 0;
  (void)containerDamaged(*c);
  readBoth(*c, 0, static_cast<std::size_t>(std::min(c->size, kStart)));
  if (c->size > kStart) {
    for (std::uint64_t i = 1; i <= kSpread; ++i) {
      const std::uint64_t at = c->size / (kSpread + 1) * i;
      readBoth(*c, at, static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, c->size - at)));
    }
  }
  const ImageSource image = containerImage(c);
  PartitionTable table;
  (void)readPartitionTable(image, table);
  return 0;
}
