#include "platform/posix/native_text.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>

namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// Longer than any character of the character sets a locale can have (UTF-8 and EUC-JP take at
// most four bytes, glibc's largest up to six).
constexpr std::size_t kMaxCharBytes = 8;

std::string toUtf16le(std::u16string_view text) {
  std::string bytes;
  bytes.reserve(text.size() * 2);
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

enum class Converted : std::uint8_t { Whole, Incomplete, Invalid };

// Converts all of the short `in` with `cd`, starting from its initial state.
Converted convertWhole(iconv_t cd, std::string_view in, std::string& out) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  std::string source(in);
  char* src = source.data();
  std::size_t srcLeft = source.size();
  char buffer[64];
  char* dst = buffer;
  std::size_t dstLeft = sizeof buffer;
  if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<std::size_t>(-1)) {
    return errno == EINVAL ? Converted::Incomplete : Converted::Invalid;
  }
  if (srcLeft != 0 || iconv(cd, nullptr, nullptr, &dst, &dstLeft) == static_cast<std::size_t>(-1)) {
    return Converted::Invalid;
  }
  out.assign(buffer, static_cast<std::size_t>(dst - buffer));
  return Converted::Whole;
}

// The UTF-16 units of the one character that begins `bytes`, and its length in bytes: the
// shortest prefix that decodes whole and encodes back to the same bytes. 0 when none does.
std::size_t decodeOne(iconv_t toWide, iconv_t back, std::string_view bytes, std::u16string& units) {
  for (std::size_t n = 1; n <= kMaxCharBytes && n <= bytes.size(); ++n) {
    const std::string_view candidate = bytes.substr(0, n);
    std::string wide;
    const Converted decoded = convertWhole(toWide, candidate, wide);
    if (decoded == Converted::Incomplete) continue;  // take one more byte
    std::string again;
    if (decoded == Converted::Invalid || wide.empty() || wide.size() % 2 != 0 ||
        convertWhole(back, wide, again) != Converted::Whole || again != candidate) {
      return 0;
    }
    units.clear();
    for (std::size_t i = 0; i < wide.size(); i += 2) {
      units.push_back(static_cast<char16_t>(static_cast<unsigned char>(wide[i]) |
                                            (static_cast<unsigned char>(wide[i + 1]) << 8)));
    }
    return n;
  }
  return 0;
}

}  // namespace

namespace {

// Character sets in which ASCII is itself, as in UTF-8 and the C locale's: the file names of a
// large tree are taken without iconv. (Not Shift_JIS, whose 0x5C may be the yen sign.)
bool asciiIsItself(const std::string& charset) {
  return charset == "UTF-8" || charset == "ANSI_X3.4-1968" || charset.starts_with("ISO-8859-");
}

bool plainAscii(std::string_view bytes, const std::string& charset) {
  if (!asciiIsItself(charset)) return false;
  for (char c : bytes) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

std::u16string decodeNative(std::string_view bytes, const std::string& charset) {
  std::u16string out;
  if (plainAscii(bytes, charset)) {
    out.assign(bytes.begin(), bytes.end());
    return out;
  }
  const iconv_t toWide = iconv_open("UTF-16LE", charset.c_str());
  const iconv_t back = iconv_open(charset.c_str(), "UTF-16LE");
  std::u16string units;
  std::size_t i = 0;
  const bool converters = toWide != kNoConverter && back != kNoConverter;
  while (i < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (!converters && byte < 0x80) {  // a character set iconv does not know: ASCII at least
      out.push_back(byte);
      ++i;
      continue;
    }
    const std::size_t taken = converters ? decodeOne(toWide, back, bytes.substr(i), units) : 0;
    if (taken == 0) {
      out.push_back(static_cast<char16_t>(0xDC00 + byte));
      ++i;
      continue;
    }
    out.append(units);
    i += taken;
  }
  if (toWide != kNoConverter) iconv_close(toWide);
  if (back != kNoConverter) iconv_close(back);
  return out;
}

void appendNative(std::u16string_view text, const std::string& charset, std::string& out) {
  bool ascii = asciiIsItself(charset);
  for (std::size_t i = 0; i < text.size() && ascii; ++i) ascii = text[i] < 0x80;
  if (ascii) {
    for (char16_t c : text) out.push_back(static_cast<char>(c));
    return;
  }
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!isEscapedByte(text, i)) continue;
    (void)appendCharset(text.substr(start, i - start), charset, out);
    out.push_back(static_cast<char>(text[i] - 0xDC00));
    start = i + 1;
  }
  (void)appendCharset(text.substr(start), charset, out);
}

// Converts one character at a time on failure, writing "?" for what the target character set
// cannot hold, as the Windows conversion writes its default character.
bool appendCharset(std::u16string_view text, const std::string& charset, std::string& out) {
  if (text.empty()) return false;
  bool defaulted = false;
  iconv_t cd = iconv_open(charset.c_str(), "UTF-16LE");
  if (cd == kNoConverter) {
    for (char16_t c : text) {
      defaulted = defaulted || c >= 0x80;
      out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    }
    return defaulted;
  }
  std::string in = toUtf16le(text);
  char* src = in.data();
  std::size_t srcLeft = in.size();
  char buffer[1024];
  while (srcLeft > 0) {
    char* dst = buffer;
    std::size_t dstLeft = sizeof buffer;
    const std::size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    out.append(buffer, static_cast<std::size_t>(dst - buffer));
    if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
      // Skip one UTF-16 character (two code units for a valid pair).
      std::size_t skip = 2;
      const auto unit = static_cast<char16_t>(static_cast<unsigned char>(src[0]) |
                                              (static_cast<unsigned char>(src[1]) << 8));
      if (isHighSurrogate(unit) && srcLeft >= 4) {
        const auto next = static_cast<char16_t>(static_cast<unsigned char>(src[2]) |
                                                (static_cast<unsigned char>(src[3]) << 8));
        if (isLowSurrogate(next)) skip = 4;
      }
      if (srcLeft < skip) skip = srcLeft;
      src += skip;
      srcLeft -= skip;
      out.push_back('?');
      defaulted = true;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  char* dst = buffer;
  std::size_t dstLeft = sizeof buffer;
  iconv(cd, nullptr, nullptr, &dst, &dstLeft);
  out.append(buffer, static_cast<std::size_t>(dst - buffer));
  iconv_close(cd);
  return defaulted;
}
