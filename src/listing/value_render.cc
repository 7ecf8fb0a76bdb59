#include "listing/value_render.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "listing/listing_options.h"
#include "listing/number_text.h"
#include "platform/registry_types.h"
#include "text/data_units.h"
#include "text/simd_units.h"
#include "text/unit_scan.h"

namespace {

constexpr std::u16string_view kTypeNames[] = {
    u"REG_NONE",
    u"REG_SZ",
    u"REG_EXPAND_SZ",
    u"REG_BINARY",
    u"REG_DWORD",
    u"REG_DWORD_BIG_ENDIAN",
    u"REG_LINK",
    u"REG_MULTI_SZ",
    u"REG_RESOURCE_LIST",
    u"REG_FULL_RESOURCE_DESCRIPTOR",
    u"REG_RESOURCE_REQUIREMENTS_LIST",
    u"REG_QWORD",
};
static_assert(std::size(kTypeNames) == REG_QWORD + 1);

inline std::uint8_t byteAt(std::span<const std::byte> data, std::size_t i) {
  return std::to_integer<std::uint8_t>(data[i]);
}

// Index of the first zero unit at or after `from`, or dataUnitCount(data).
std::size_t findZeroUnit(std::span<const std::byte> data, std::size_t from) {
  const std::size_t whole = data.size() / 2;
  if (from < whole) {
    const std::size_t at = from + findUnitLe(data.data() + 2 * from, whole - from, u'\0');
    if (at < whole) return at;
  }
  const std::size_t units = dataUnitCount(data);
  for (std::size_t i = std::max(from, whole); i < units; ++i) {
    if (dataUnitAt(data, i) == 0) return i;
  }
  return units;
}

void appendUnits(std::span<const std::byte> data, std::size_t first, std::size_t end, std::u16string& out) {
  const std::size_t start = out.size();
  out.resize(start + (end - first));
  char16_t* p = out.data() + start;
  std::size_t i = first;
  if constexpr (kLittleEndian) {
    // The units wholly inside the data are already UTF-16 as this machine stores it.
    const std::size_t whole = std::min(end, data.size() / 2);
    if (i < whole) {
      std::memcpy(p, data.data() + 2 * i, (whole - i) * 2);
      p += whole - i;
      i = whole;
    }
  }
  for (; i < end; ++i) *p++ = dataUnitAt(data, i);
}

// Little-endian number from the first `width` bytes, zero-extended when the data is shorter.
std::uint64_t readNumber(std::span<const std::byte> data, std::size_t width) {
  std::uint64_t value = 0;
  const std::size_t n = std::min(width, data.size());
  for (std::size_t i = 0; i < n; ++i) value |= static_cast<std::uint64_t>(byteAt(data, i)) << (8 * i);
  return value;
}

constexpr bool printable(std::uint8_t b) { return b >= 0x20 && b <= 0x7E; }

// How every byte shows in a dump's character column.
constexpr auto kShownAs = [] {
  std::array<char16_t, 256> shown{};
  for (std::size_t b = 0; b < 256; ++b) shown[b] = printable(static_cast<std::uint8_t>(b)) ? static_cast<char16_t>(b) : u'.';
  return shown;
}();

inline char16_t* putHexPair(char16_t* p, std::uint8_t b) {
  std::memcpy(p, kHexPairs[b].digits, sizeof(HexPair));
  return p + 2;
}

void appendByteList(std::span<const std::byte> data, std::u16string& out) {
  if (data.empty()) return;
  const std::size_t start = out.size();
  out.resize(start + data.size() * 3 - 1);
  char16_t* p = out.data() + start;
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (i != 0) *p++ = u' ';
    p = putHexPair(p, byteAt(data, i));
  }
}

void renderString(std::span<const std::byte> data, std::u16string& text, std::u16string* search) {
  const std::size_t end = findZeroUnit(data, 0);
  const std::size_t start = text.size();
  appendUnits(data, 0, end, text);
  if (search != nullptr) search->append(text, start, end);
}

// "grouped decimal (0xHEX)", the hex part zero-filled to `hexDigits`, made in one piece.
void renderNumber(std::uint64_t value, std::size_t hexDigits, std::u16string& text, std::u16string* search) {
  char16_t buffer[kMaxGroupedDecimal + 4 + 16 + 1];
  char16_t* const end = buffer + std::size(buffer);
  char16_t* p = end;
  *--p = u')';
  p = putHexBefore(value, hexDigits, p);
  const auto hexLength = static_cast<std::size_t>(end - p) - 1;
  p -= 4;
  std::memcpy(p, u" (0x", 4 * sizeof(char16_t));
  char16_t* const groupedEnd = p;
  p = putGroupedDecimalBefore(value, p);
  const std::size_t start = text.size();
  text.append(p, static_cast<std::size_t>(end - p));
  if (search != nullptr) {
    const auto groupedLength = static_cast<std::size_t>(groupedEnd - p);
    appendDecimal(value, *search);
    search->push_back(u'\t');
    search->append(text, start, groupedLength);
    search->append(u"\t0x");
    search->append(text, start + groupedLength + 4, hexLength);
  }
}

void renderStringList(std::span<const std::byte> data, std::u16string& text, std::u16string* search) {
  const std::size_t units = dataUnitCount(data);
  bool firstElement = true;
  for (std::size_t element = 0; element < units;) {
    // An element ends at a zero unit or, unterminated, at the end of the data.
    const std::size_t end = findZeroUnit(data, element);
    if (end > element) {
      text.append(u"\n\t");
      const std::size_t start = text.size();
      appendUnits(data, element, end, text);
      if (search != nullptr) {
        if (!firstElement) search->push_back(u'\t');
        search->append(text, start, end - element);
      }
      firstElement = false;
    }
    element = end + 1;
  }
}

// 16 bytes per line: "\n\t", the offset (at least four hex digits), two spaces, 47 columns of
// bytes or fillers, two spaces, the character column.
constexpr std::size_t kDumpLineMax = 2 + 16 + 2 + 47 + 2 + 16;
// Lines are composed on the stack and appended this many at a time.
constexpr std::size_t kDumpBatchLines = 32;

// "XX " for every byte, padded to four units so that one 8-byte copy writes it.
struct HexTriple {
  char16_t units[4];
};
constexpr auto kHexTriples = [] {
  std::array<HexTriple, 256> triples{};
  for (std::size_t b = 0; b < 256; ++b) triples[b] = HexTriple{{kHexPairs[b].digits[0], kHexPairs[b].digits[1], u' ', u' '}};
  return triples;
}();

// The character column of a whole line: the 16 bytes tested and widened at once.
char16_t* putShown16(char16_t* p, const std::byte* bytes) {
  Bytes16 v;
  std::memcpy(&v, bytes, sizeof v);
  const auto keep = (Bytes16)((v >= 0x20) & (v <= 0x7E));
  const Bytes16 shown = (v & keep) | (static_cast<std::uint8_t>('.') & ~keep);
  const Units16 wide = __builtin_convertvector(shown, Units16);
  std::memcpy(p, &wide, sizeof wide);
  return p + 16;
}

// Writes the dump line of the `count` bytes at offset `start`; `p` has room for kDumpLineMax
// units and 2 more (a triple's padding).
char16_t* putDumpLine(char16_t* p, std::size_t start, const std::byte* bytes, std::size_t count) {
  *p++ = u'\n';
  *p++ = u'\t';
  if (start <= 0xFFFF) {  // four digits: every offset below 64 KiB
    p = putHexPair(putHexPair(p, static_cast<std::uint8_t>(start >> 8)), static_cast<std::uint8_t>(start & 0xFF));
  } else {
    std::size_t digits = 4;
    while (digits < 16 && (start >> (4 * digits)) != 0) ++digits;
    p += digits;
    (void)putHexBefore(start, digits, p);
  }
  *p++ = u' ';
  *p++ = u' ';
  if (count == 16) {
    char16_t* const pairs = p;
    for (std::size_t j = 0; j < 16; ++j) {
      std::memcpy(p, kHexTriples[std::to_integer<std::uint8_t>(bytes[j])].units, sizeof(HexTriple));
      p += 3;
    }
    pairs[7 * 3 + 2] = u'-';  // after the last pair: the first of the two spaces
    *p++ = u' ';
    return putShown16(p, bytes);
  }
  for (std::size_t j = 0; j < 16; ++j) {
    if (j < count) {
      if (j != 0) *p++ = j == 8 ? u'-' : u' ';
      p = putHexPair(p, std::to_integer<std::uint8_t>(bytes[j]));
    } else {
      *p++ = u' ';
      *p++ = u' ';
      *p++ = u' ';
    }
  }
  *p++ = u' ';
  *p++ = u' ';
  for (std::size_t j = 0; j < count; ++j) *p++ = kShownAs[std::to_integer<std::uint8_t>(bytes[j])];
  return p;
}

void renderDump(std::span<const std::byte> data, std::u16string& text, std::u16string* search) {
  text.reserve(text.size() + (data.size() + 15) / 16 * kDumpLineMax);
  char16_t batch[kDumpBatchLines * kDumpLineMax + 2];
  char16_t* p = batch;
  for (std::size_t start = 0; start < data.size(); start += 16) {
    if (p > batch + (kDumpBatchLines - 1) * kDumpLineMax) {
      text.append(batch, static_cast<std::size_t>(p - batch));
      p = batch;
    }
    p = putDumpLine(p, start, data.data() + start, std::min<std::size_t>(16, data.size() - start));
  }
  text.append(batch, static_cast<std::size_t>(p - batch));
  if (search != nullptr) {
    appendByteList(data, *search);
    const bool anyPrintable =
        std::any_of(data.begin(), data.end(), [](std::byte b) { return printable(std::to_integer<std::uint8_t>(b)); });
    if (anyPrintable) {
      search->push_back(u'\t');
      for (const std::byte b : data) {
        if (printable(std::to_integer<std::uint8_t>(b))) search->push_back(static_cast<char16_t>(b));
      }
    }
  }
}

// The longest type name: "REG_RESOURCE_REQUIREMENTS_LIST" (an unknown type is at most "REG_FFFFFFFF").
constexpr std::size_t kMaxTypeName = 30;

inline char16_t* putText(char16_t* p, std::u16string_view text) {
  std::memcpy(p, text.data(), text.size() * sizeof(char16_t));
  return p + text.size();
}

// Writes the type name at `p`, which has room for kMaxTypeName units; returns its end.
char16_t* putTypeName(std::uint32_t type, char16_t* p) {
  if (type < std::size(kTypeNames)) return putText(p, kTypeNames[type]);
  p = putText(p, u"REG_");
  char16_t digits[8];
  const char16_t* const first = putHexBefore(type, 1, digits + std::size(digits));
  return putText(p, std::u16string_view(first, static_cast<std::size_t>(digits + std::size(digits) - first)));
}

}  // namespace

void appendTypeName(std::uint32_t type, std::u16string& out) {
  char16_t name[kMaxTypeName];
  out.append(name, static_cast<std::size_t>(putTypeName(type, name) - name));
}

std::uint8_t typeClassOf(std::uint32_t type) {
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
    case REG_MULTI_SZ:
      return typeStrings;
    case REG_DWORD:
    case REG_QWORD:
      return typeNumbers;
    case REG_BINARY:
      return typeBinary;
    default:
      return typeOther;
  }
}

void renderData(std::uint32_t type, std::span<const std::byte> data, std::u16string& text,
                std::u16string* search) {
  switch (type) {
    case REG_NONE: {
      const std::size_t start = text.size();
      appendByteList(data, text);
      if (search != nullptr) search->append(text, start);
      return;
    }
    case REG_SZ:
    case REG_EXPAND_SZ:
      renderString(data, text, search);
      return;
    case REG_DWORD:
      renderNumber(readNumber(data, 4), 8, text, search);
      return;
    case REG_QWORD:
      renderNumber(readNumber(data, 8), 16, text, search);
      return;
    case REG_MULTI_SZ:
      renderStringList(data, text, search);
      return;
    default:
      renderDump(data, text, search);
      return;
  }
}

namespace {

// "<Deleted> " for a deleted value ("<Damaged> " for one found in a damaged part), then
// "(TYPE) name = " (with `omitExtraInfo`: "name = "),
// composed on the stack and appended at once unless the name is very long.
ValueEntry appendValueHead(const ValueRecord& value, bool omitExtraInfo, std::u16string& out) {
  constexpr std::u16string_view kDeleted = u"<Deleted> ";
  constexpr std::u16string_view kDamaged = u"<Damaged> ";
  static_assert(kDamaged.size() == kDeleted.size(), "one room for either mark");
  constexpr std::u16string_view kEquals = u" = ";
  constexpr std::size_t kNameRoom = 256;
  const std::u16string_view name = shownValueName(value.name);
  char16_t head[kDeleted.size() + 1 + kMaxTypeName + 2 + kNameRoom + kEquals.size()];
  char16_t* p = head;
  if (value.deleted) p = putText(p, value.damaged ? kDamaged : kDeleted);
  if (!omitExtraInfo) {
    *p++ = u'(';
    p = putTypeName(value.type, p);
    *p++ = u')';
    *p++ = u' ';
  }
  ValueEntry entry;
  entry.lineOffset = out.size();
  entry.nameOffset = out.size() + static_cast<std::size_t>(p - head);
  entry.nameLength = name.size();
  if (name.size() <= kNameRoom) {
    p = putText(putText(p, name), kEquals);
    out.append(head, static_cast<std::size_t>(p - head));
  } else {
    out.append(head, static_cast<std::size_t>(p - head));
    out.append(name);
    out.append(kEquals);
  }
  return entry;
}

}  // namespace

ValueEntry appendValueLine(const ValueRecord& value, bool omitExtraInfo, std::u16string& out, std::u16string* search) {
  ValueEntry entry = appendValueHead(value, omitExtraInfo, out);
  if (value.dataRecovered) {
    renderData(value.type, value.data, out, search);
  } else {
    out.append(u"<data not recovered>");
  }
  entry.lineLength = out.size() - entry.lineOffset;
  return entry;
}

bool valueOrder(std::u16string_view a, std::u16string_view b) {
  const bool aDefault = a == kDefaultValueName;
  const bool bDefault = b == kDefaultValueName;
  if (aDefault || bDefault) return aDefault && !bDefault;
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t x = foldAz(a[i]);
    const char16_t y = foldAz(b[i]);
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

void sortValueEntries(std::span<ValueEntry> entries, std::size_t liveEntries, std::u16string_view text) {
  const auto before = [text](const ValueEntry& x, const ValueEntry& y) {
    return valueOrder(nameOf(x, text), nameOf(y, text));
  };
  const auto middle = entries.begin() + static_cast<std::ptrdiff_t>(liveEntries);
  std::sort(entries.begin(), middle, before);
  std::sort(middle, entries.end(), before);
  std::inplace_merge(entries.begin(), middle, entries.end(), before);
}
