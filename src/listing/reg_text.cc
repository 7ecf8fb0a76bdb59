/*
 * Appends the lines of a registry editor file to a string the caller owns. A value line starts
 * with its name part, then takes the data as quoted text, as a dword or as hex bytes, with hex as
 * the fallback for data the other two cannot give back exactly. The length of the name part is
 * handed on to the hex writer, because the wrap is measured over the whole first line.
 */
#include "listing/reg_text.h"

#include "platform/registry_types.h"

namespace {

// The registry editor breaks a hex line once it holds this many characters or more.
constexpr std::size_t kHexLineWidth = 77;

constexpr char16_t kHexDigits[] = u"0123456789abcdef";

// Puts the low byte first whatever the machine's byte order, and needs no alignment. The caller
// keeps 2 * unit + 1 inside the data.
char16_t unitAt(std::span<const std::byte> data, std::size_t unit) {
  return static_cast<char16_t>(std::to_integer<unsigned>(data[2 * unit]) |
                               (std::to_integer<unsigned>(data[2 * unit + 1]) << 8));
}

// Quoted text with \\, \", \r and \n escaped; returns the characters appended.
template <typename UnitAt>
std::size_t appendQuoted(std::size_t units, UnitAt at, std::u16string& out) {
  const std::size_t start = out.size();
  out.push_back(u'"');
  for (std::size_t i = 0; i < units; ++i) {
    const char16_t c = at(i);
    switch (c) {
      case u'\\': out.append(u"\\\\"); break;
      case u'"': out.append(u"\\\""); break;
      case u'\r': out.append(u"\\r"); break;
      case u'\n': out.append(u"\\n"); break;
      default: out.push_back(c); break;
    }
  }
  out.push_back(u'"');
  return out.size() - start;
}

// `"name"=` or `@=`; returns its length.
std::size_t appendNamePart(std::u16string_view name, std::u16string& out) {
  if (name.empty()) {
    out.append(u"@=");
    return 2;
  }
  // The length counts what was written, quotes and escapes included: 32 backslashes give 66 here
  // and 67 with the equals sign.
  const std::size_t length = appendQuoted(name.size(), [&](std::size_t i) { return name[i]; }, out);
  out.push_back(u'=');
  return length + 1;
}

void appendHexNumber(std::uint32_t number, std::u16string& out) {
  char16_t digits[8];
  int count = 0;
  // Digits come out lowest first and are pushed in reverse. Testing at the end lets zero give one
  // digit, so type 0 reads hex(0):.
  do {
    digits[count++] = kHexDigits[number & 0xF];
    number >>= 4;
  } while (number != 0);
  while (count > 0) out.push_back(digits[--count]);
}

// hex: or hex(N): and the bytes, a comma after each but the last; a line that reaches the width
// ends in ",\" and the next begins with two spaces.
void appendHexData(std::size_t lineLength, std::uint32_t type, std::span<const std::byte> data,
                   std::u16string& out) {
  const std::size_t start = out.size();
  if (type == REG_BINARY) {
    out.append(u"hex:");
  } else {
    out.append(u"hex(");
    appendHexNumber(type, out);
    out.append(u"):");
  }
  lineLength += out.size() - start;
  out.reserve(out.size() + data.size() * 3 + data.size() / 8);
  for (std::size_t i = 0; i < data.size(); ++i) {
    const unsigned byte = std::to_integer<unsigned>(data[i]);
    out.push_back(kHexDigits[byte >> 4]);
    out.push_back(kHexDigits[byte & 0xF]);
    // Leaving before the comma also skips the wrap test, so the data ends in neither a comma nor
    // an empty continuation line.
    if (i + 1 == data.size()) break;
    out.push_back(u',');
    lineLength += 3;
    // After "@=hex:" the length starts at 6 and is 78 after 24 bytes, so the line breaks there; a
    // continuation starts at 2 and reaches 77 after 25.
    if (lineLength >= kHexLineWidth) {
      out.append(u"\\\n  ");
      lineLength = 2;
    }
  }
}

}  // namespace

bool isWellFormedRegString(std::span<const std::byte> data) {
  // Must come first: with no data, units - 1 below would wrap around.
  if (data.size() < 2 || data.size() % 2 != 0) return false;
  const std::size_t units = data.size() / 2;
  if (unitAt(data, units - 1) != 0) return false;
  for (std::size_t i = 0; i + 1 < units; ++i) {
    if (unitAt(data, i) == 0) return false;
  }
  return true;
}

void appendRegKeyLine(std::u16string_view path, std::u16string& out) {
  out.push_back(u'[');
  out.append(path);
  out.append(u"]\n");
}

void appendRegRemovedKeyLine(std::u16string_view path, std::u16string& out) {
  out.append(u"[-");
  out.append(path);
  out.append(u"]\n");
}

void appendRegValueLine(std::u16string_view name, std::uint32_t type, std::span<const std::byte> data,
                        std::u16string& out) {
  const std::size_t lineLength = appendNamePart(name, out);
  // The check guarantees at least one unit, so leaving out the terminator cannot go below zero.
  if (type == REG_SZ && isWellFormedRegString(data)) {
    (void)appendQuoted(data.size() / 2 - 1, [&](std::size_t i) { return unitAt(data, i); }, out);
  } else if (type == REG_DWORD && data.size() == 4) {
    std::uint32_t number = 0;
    // Little-endian: 2a 00 00 00 becomes 0x2a, written as 0000002a.
    for (std::size_t i = 0; i < 4; ++i) number |= std::to_integer<std::uint32_t>(data[i]) << (8 * i);
    out.append(u"dword:");
    for (int shift = 28; shift >= 0; shift -= 4) out.push_back(kHexDigits[(number >> shift) & 0xF]);
  } else {
    appendHexData(lineLength, type, data, out);
  }
  out.push_back(u'\n');
}

void appendRegRemovedValueLine(std::u16string_view name, std::u16string& out) {
  (void)appendNamePart(name, out);
  out.append(u"-\n");
}
