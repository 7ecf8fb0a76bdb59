/*
 * Turns the raw bytes of one NTFS record into checked fields. applyFixups has to run first,
 * because until then each 512-byte block ends in the sequence number and not in its own data.
 * readFileRecordHeader then gives the first attribute's offset and the bytes in use, and
 * nextAttribute walks on from that offset, one attribute a call. An attribute's value and runlist
 * are subspans of the record, so the record's bytes must outlive it.
 */
#include "disk/ntfs_record.h"

namespace {

constexpr std::size_t kBlock = 512;
constexpr std::size_t kFileHeaderSize = 0x30;
constexpr std::size_t kResidentHeader = 0x18;
constexpr std::size_t kNonResidentHeader = 0x40;

}  // namespace

DiskStatus applyFixups(std::span<std::byte> record, std::string_view signature) {
  const DiskBytes b(record);
  if (record.size() < kBlock || record.size() % kBlock != 0 || !hasTag(b, signature)) return DiskStatus::Damaged;
  const std::size_t offset = le16(b, 4);
  const std::size_t count = le16(b, 6);
  const std::size_t blocks = record.size() / kBlock;
  // The array is the number plus one entry a block: a 1024-byte record needs a count of 3, so 6
  // bytes. Testing the count first keeps 2 * count below the record's size, so the subtraction
  // cannot wrap.
  if (count != blocks + 1 || offset < 8 || offset % 2 != 0 || offset > record.size() - 2 * count) {
    return DiskStatus::Damaged;
  }
  const std::uint16_t sequence = le16(b, offset);
  // Every block is compared before the first is restored, so a refused record keeps its bytes.
  for (std::size_t i = 0; i < blocks; ++i) {
    const std::size_t end = (i + 1) * kBlock - 2;
    if (le16(b, end) != sequence) return DiskStatus::Damaged;
  }
  for (std::size_t i = 0; i < blocks; ++i) {
    const std::size_t end = (i + 1) * kBlock - 2;
    record[end] = record[offset + 2 * (i + 1)];
    record[end + 1] = record[offset + 2 * (i + 1) + 1];
  }
  return DiskStatus::Ok;
}

DiskStatus readFileRecordHeader(DiskBytes record, FileRecordHeader& out) {
  if (record.size() < kFileHeaderSize) return DiskStatus::Damaged;
  FileRecordHeader h;
  h.sequence = le16(record, 0x10);
  h.firstAttribute = le16(record, 0x14);
  h.flags = le16(record, 0x16);
  h.bytesInUse = le32(record, 0x18);
  h.baseRecord = le64(record, 0x20);
  if (h.bytesInUse > record.size() || h.firstAttribute < kFileHeaderSize - 8 || h.firstAttribute % 8 != 0 ||
      h.firstAttribute >= h.bytesInUse) {
    return DiskStatus::Damaged;
  }
  out = h;
  return DiskStatus::Ok;
}

AttributeStep nextAttribute(DiskBytes record, std::uint32_t& at, NtfsAttribute& out) {
  if (at > record.size() || record.size() - at < 4) return AttributeStep::Damaged;
  const std::uint32_t type = le32(record, at);
  // The end marker may be the last 4 bytes, so a full header is asked for only after this test.
  if (type == kAttrEnd) return AttributeStep::End;
  if (record.size() - at < kResidentHeader) return AttributeStep::Damaged;
  const std::uint32_t length = le32(record, at + 4);
  if (length < kResidentHeader || length % 8 != 0 || length > record.size() - at) return AttributeStep::Damaged;
  const DiskBytes a = record.subspan(at, length);
  NtfsAttribute attr;
  attr.type = type;
  attr.nonResident = le8(a, 8) != 0;
  const std::size_t nameLength = le8(a, 9);
  const std::size_t nameOffset = le16(a, 0x0A);
  attr.flags = le16(a, 0x0C);
  attr.id = le16(a, 0x0E);
  if (nameLength != 0) {
    if (nameOffset > length || (length - nameOffset) / 2 < nameLength) return AttributeStep::Damaged;
    attr.name = utf16At(a, nameOffset, nameLength);
  }
  if (!attr.nonResident) {
    const std::uint32_t valueLength = le32(a, 0x10);
    const std::size_t valueOffset = le16(a, 0x14);
    if (valueOffset > length || length - valueOffset < valueLength) return AttributeStep::Damaged;
    attr.value = a.subspan(valueOffset, valueLength);
  } else {
    if (length < kNonResidentHeader) return AttributeStep::Damaged;
    attr.firstVcn = le64(a, 0x10);
    attr.lastVcn = le64(a, 0x18);
    const std::size_t runsOffset = le16(a, 0x20);
    attr.compressionUnit = le16(a, 0x22);
    attr.allocatedSize = le64(a, 0x28);
    attr.dataSize = le64(a, 0x30);
    attr.validSize = le64(a, 0x38);
    // An empty extent has its last VCN one below its first. At VCN 0 that is all ones, and adding
    // 1 wraps to 0, which passes.
    if (runsOffset > length || attr.lastVcn + 1 < attr.firstVcn) return AttributeStep::Damaged;
    attr.runlist = a.subspan(runsOffset);
  }
  at += length;
  out = std::move(attr);
  return AttributeStep::Found;
}
