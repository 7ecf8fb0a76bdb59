/*
 * Converts UTF-16 text to the bytes of a code page and counts the columns a text takes on a
 * terminal. UTF-8 and 932 select fixed character sets; any other code page means the character set
 * of the locale.
 */
#include "platform/text_codec.h"

#include "platform/posix/locale_env.h"
#include "platform/posix/native_text.h"
#include "text/utf.h"

namespace {

bool isWide(std::uint32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
         (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
         (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

std::string charsetOf(std::uint32_t codePage) {
  if (codePage == kCodePageUtf8) return "UTF-8";
  return codePage == 932 ? std::string("CP932") : localeCharset();
}

}  // namespace

bool appendNarrow(std::u16string_view text, std::uint32_t codePage, std::string& out) {
  const std::string charset = charsetOf(codePage);
  if (charset == "UTF-8") {
    appendUtf8(text, out);
    // False because no "?" replacement is reported on the UTF-8 path.
    return false;
  }
  return appendCharset(text, charset, out);
}

bool narrowIsUtf8(std::uint32_t codePage) { return charsetOf(codePage) == "UTF-8"; }

// Unlike appendNarrow, this writes an escaped byte back as that byte, under UTF-8 too: U+DCE9 goes
// out as 0xE9.
void appendNarrowAsTyped(std::u16string_view text, std::uint32_t codePage, std::string& out) {
  appendNative(text, charsetOf(codePage), out);
}

std::size_t consoleColumns(std::u16string_view text) {
  std::size_t columns = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t c = text[i];
    // A pair is measured once by its code point, so U+20000 takes two columns, not one per half; a
    // lone surrogate counts as one.
    if (isHighSurrogate(text[i]) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
      c = codePointOfPair(text[i], text[i + 1]);
      ++i;
    }
    columns += isWide(c) ? 2u : 1u;
  }
  return columns;
}
