#pragma once
// Bytes from the OS (arguments, the current directory) as UTF-16 text and back, without loss.
//
// File names on Linux are bytes, and a user may type any bytes, whatever the locale's character
// set can decode. The rest of the program keeps one text type (UTF-16), so a byte that does not
// decode is carried as the lone low surrogate U+DC00 + byte, which no decoded character gives
// (iconv never yields a lone surrogate), and is written back as that byte where the text leaves
// the program as bytes again: file system calls and the echo of an argument on standard error.
// A character whose bytes would not come back the same (CP932 has pairs of codes for one
// character) is carried as escaped bytes too, so the round trip is exact in every case.
#include <string>
#include <string_view>

#include "text/utf.h"

/// True when the unit at `i` is an escaped byte: U+DC00 to U+DCFF not preceded by a high surrogate.
[[nodiscard]] inline bool isEscapedByte(std::u16string_view text, std::size_t i) {
  const char16_t c = text[i];
  if (c < 0xDC00 || c > 0xDCFF) return false;
  return i == 0 || !isHighSurrogate(text[i - 1]);
}

/// Decodes `bytes` of the iconv character set `charset`; a byte that does not decode, or whose
/// character would not encode back to the same bytes, becomes an escaped byte.
std::u16string decodeNative(std::string_view bytes, const std::string& charset);

/// Appends `text` in `charset`: an escaped byte as itself, a character the set cannot hold as "?".
void appendNative(std::u16string_view text, const std::string& charset, std::string& out);

/// Appends `text` in `charset` through iconv, "?" for what the set cannot hold (escapes included);
/// returns whether it wrote any such "?".
bool appendCharset(std::u16string_view text, const std::string& charset, std::string& out);
