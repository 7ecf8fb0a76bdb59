#include "disk/ntfs_file.h"

#include <set>

namespace {

// A list of 32-byte entries for tens of thousands of extents; a longer one is not read.
constexpr std::uint64_t kMaxAttributeList = 1u << 20;
constexpr std::size_t kListEntryMin = 0x1A;

// Appends the attributes of a record's bytes in use from `first` on; Damaged at the first one that
// does not parse (those before it are kept). Each step moves on by a length of 24 bytes or more.
DiskStatus attributesOf(DiskBytes used, std::uint32_t first, std::vector<NtfsAttribute>& out) {
  std::uint32_t at = first;
  while (true) {
    NtfsAttribute a;
    switch (nextAttribute(used, at, a)) {
      case AttributeStep::Found: out.push_back(std::move(a)); break;
      case AttributeStep::End: return DiskStatus::Ok;
      case AttributeStep::Damaged: return DiskStatus::Damaged;
    }
  }
}

// The records other than the base that the attribute list names, or false when it cannot be read.
bool listedRecords(const NtfsVolume& volume, const NtfsAttribute& list, std::uint64_t base, std::set<std::uint64_t>& out) {
  NtfsStream stream;
  if (streamOfExtents(volume.geometry, std::span(&list, 1), stream) != DiskStatus::Ok || stream.size > kMaxAttributeList) {
    return false;
  }
  std::vector<std::byte> bytes(static_cast<std::size_t>(stream.size));
  std::size_t done = 0;
  if (readStreamAt(volume.geometry, stream, 0, bytes, done) != DiskStatus::Ok || done != bytes.size()) return false;
  const DiskBytes b(bytes);
  for (std::size_t at = 0; b.size() - at >= kListEntryMin;) {
    const std::size_t length = le16(b, at + 4);
    if (length < kListEntryMin || length > b.size() - at) return false;
    const std::uint64_t record = recordOf(le64(b, at + 0x10));
    if (record != base) out.insert(record);
    at += length;
  }
  return true;
}

}  // namespace

DiskStatus openNtfsFile(const NtfsVolume& volume, std::uint64_t ref, NtfsFile& out) {
  std::vector<std::byte> base;
  const DiskStatus read = readMftRecord(volume, recordOf(ref), base);
  if (read != DiskStatus::Ok) return read;
  FileRecordHeader h;
  if (readFileRecordHeader(base, h) != DiskStatus::Ok) return DiskStatus::Damaged;
  if ((h.flags & kRecordInUse) == 0 || h.baseRecord != 0) return DiskStatus::NotFound;
  if (sequenceOf(ref) != 0 && sequenceOf(ref) != h.sequence) return DiskStatus::NotFound;
  NtfsFile file;
  file.ref = recordOf(ref) | std::uint64_t{h.sequence} << 48;
  file.flags = h.flags;
  file.records.push_back(std::move(base));
  if (attributesOf(DiskBytes(file.records.front()).first(h.bytesInUse), h.firstAttribute, file.attributes) !=
      DiskStatus::Ok) {
    return DiskStatus::Damaged;
  }
  const NtfsAttribute* list = nullptr;
  for (const NtfsAttribute& a : file.attributes) {
    if (a.type == kAttrAttributeList) list = &a;
  }
  if (list != nullptr) {
    std::set<std::uint64_t> others;
    file.damaged = !listedRecords(volume, *list, recordOf(ref), others);
    for (const std::uint64_t number : others) {
      std::vector<std::byte> record;
      FileRecordHeader eh;
      if (readMftRecord(volume, number, record) != DiskStatus::Ok || readFileRecordHeader(record, eh) != DiskStatus::Ok ||
          (eh.flags & kRecordInUse) == 0 || recordOf(eh.baseRecord) != recordOf(ref)) {
        file.damaged = true;
        continue;
      }
      file.records.push_back(std::move(record));
      if (attributesOf(DiskBytes(file.records.back()).first(eh.bytesInUse), eh.firstAttribute, file.attributes) !=
          DiskStatus::Ok) {
        file.damaged = true;
      }
    }
  }
  out = std::move(file);
  return DiskStatus::Ok;
}

DiskStatus openNtfsAttribute(const NtfsVolume& volume, const NtfsFile& file, std::uint32_t type,
                             std::u16string_view name, NtfsStream& out) {
  std::vector<NtfsAttribute> extents;
  for (const NtfsAttribute& a : file.attributes) {
    if (a.type == type && ntfsNamesEqual(volume, a.name, name)) extents.push_back(a);
  }
  if (extents.empty()) return file.damaged ? DiskStatus::Damaged : DiskStatus::NotFound;
  return streamOfExtents(volume.geometry, extents, out);
}
