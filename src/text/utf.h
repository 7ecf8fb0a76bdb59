#pragma once
// UTF-16 <-> UTF-8: the one encoder every UTF-8 output uses (the listing, JSON, the OS edges).
#include <cstddef>
#include <string>
#include <string_view>

inline bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
inline bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

/// The code point of a surrogate pair.
inline char32_t codePointOfPair(char16_t high, char16_t low) {
  return 0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
}

/// The two units of a code point from U+10000 to U+10FFFF.
inline char16_t highSurrogateOf(char32_t c) { return static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)); }
inline char16_t lowSurrogateOf(char32_t c) { return static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)); }

/// Writes the code point `c` (up to U+10FFFF, not a surrogate) as one to four bytes of UTF-8 at
/// `p`; returns the end of what was written.
inline char* putUtf8CodePoint(char* p, char32_t c) {
  if (c < 0x80) {
    *p++ = static_cast<char>(c);
  } else if (c < 0x800) {
    *p++ = static_cast<char>(0xC0 | (c >> 6));
    *p++ = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *p++ = static_cast<char>(0xE0 | (c >> 12));
    *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *p++ = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *p++ = static_cast<char>(0xF0 | (c >> 18));
    *p++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *p++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  return p;
}

/// Appends `text` as UTF-8; a lone surrogate becomes U+FFFD. U+0000 is kept.
void appendUtf8(std::u16string_view text, std::string& out);

/// Bytes putUtf8 may write for one code unit (a surrogate pair is two units for four bytes).
inline constexpr std::size_t kMaxUtf8PerUnit = 3;

/// Writes `text` as appendUtf8 appends it, from `p` on, which has room for kMaxUtf8PerUnit bytes
/// per unit; returns the end of what was written.
char* putUtf8(char* p, std::u16string_view text);

/// Decodes UTF-8; an invalid byte becomes U+FFFD.
std::u16string decodeUtf8(std::string_view bytes);

/// Length of the part of `bytes` before an incomplete last character (all of it when the last
/// character is whole), so that text cut there never splits a character in two.
inline std::size_t wholeUtf8Length(std::string_view bytes) {
  std::size_t lead = bytes.size();
  while (lead > 0 && (static_cast<unsigned char>(bytes[lead - 1]) & 0xC0) == 0x80) --lead;
  if (lead == 0) return bytes.size();
  const auto b = static_cast<unsigned char>(bytes[lead - 1]);
  const std::size_t length = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
  return lead - 1 + length > bytes.size() ? lead - 1 : bytes.size();
}

/// Convenience for tests and messages.
inline std::string toUtf8(std::u16string_view text) {
  std::string out;
  appendUtf8(text, out);
  return out;
}
