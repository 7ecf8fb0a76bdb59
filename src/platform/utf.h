#pragma once
// UTF-16 <-> UTF-8, the conversions every edge of the program needs. Pure code, the same on
// every OS, kept in the platform layer because the OS edges (arguments, paths, streams) use it.
#include <cstddef>
#include <string>
#include <string_view>

/// Appends `text` as UTF-8; a lone surrogate becomes U+FFFD. U+0000 is kept.
void appendUtf8(std::u16string_view text, std::string& out);

/// Bytes putUtf8 may write for one code unit (a surrogate pair is two units for four bytes).
inline constexpr std::size_t kMaxUtf8PerUnit = 3;

/// Writes `text` as appendUtf8 appends it, from `p` on, which has room for kMaxUtf8PerUnit bytes
/// per unit; returns the end of what was written.
char* putUtf8(char* p, std::u16string_view text);

/// Decodes UTF-8; an invalid byte becomes U+FFFD.
std::u16string decodeUtf8(std::string_view bytes);

/// Convenience for tests and messages.
inline std::string toUtf8(std::u16string_view text) {
  std::string out;
  appendUtf8(text, out);
  return out;
}
