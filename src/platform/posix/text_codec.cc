#include "platform/text_codec.h"

#include <iconv.h>

#include <cerrno>

#include "platform/posix/locale_env.h"
#include "platform/utf.h"

namespace {

// Converts through iconv one character at a time on failure, writing "?" for what the target
// character set cannot hold, as the Windows conversion writes its default character.
void appendIconv(std::u16string_view text, const char* charset, std::string& out) {
  iconv_t cd = iconv_open(charset, "UTF-16LE");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    for (char16_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return;
  }
  std::string in;
  in.reserve(text.size() * 2);
  for (char16_t c : text) {
    in.push_back(static_cast<char>(c & 0xFF));
    in.push_back(static_cast<char>(c >> 8));
  }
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
      const auto unit = static_cast<unsigned>(static_cast<unsigned char>(src[0]) |
                                              (static_cast<unsigned char>(src[1]) << 8));
      if (unit >= 0xD800 && unit <= 0xDBFF && srcLeft >= 4) {
        const auto next = static_cast<unsigned>(static_cast<unsigned char>(src[2]) |
                                                (static_cast<unsigned char>(src[3]) << 8));
        if (next >= 0xDC00 && next <= 0xDFFF) skip = 4;
      }
      if (srcLeft < skip) skip = srcLeft;
      src += skip;
      srcLeft -= skip;
      out.push_back('?');
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  char* dst = buffer;
  std::size_t dstLeft = sizeof buffer;
  iconv(cd, nullptr, nullptr, &dst, &dstLeft);
  out.append(buffer, static_cast<std::size_t>(dst - buffer));
  iconv_close(cd);
}

bool isWide(std::uint32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
         (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
         (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

}  // namespace

void appendNarrow(std::u16string_view text, std::uint32_t codePage, std::string& out) {
  if (codePage == kCodePageUtf8) {
    appendUtf8(text, out);
    return;
  }
  const std::string charset = codePage == 932 ? std::string("CP932") : localeCharset();
  if (charset == "UTF-8") {
    appendUtf8(text, out);
    return;
  }
  appendIconv(text, charset.c_str(), out);
}

std::size_t consoleColumns(std::u16string_view text) {
  std::size_t columns = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<std::uint32_t>(text[i + 1]) - 0xDC00);
      ++i;
    }
    columns += isWide(c) ? 2u : 1u;
  }
  return columns;
}
