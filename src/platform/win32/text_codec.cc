#include "platform/text_codec.h"

#include <windows.h>

#include "text/utf.h"

namespace {

// WideCharToMultiByte counts in int; convert very long texts in pieces that keep surrogate
// pairs whole, so the result is the same as one call would give.
constexpr std::size_t kPiece = std::size_t{1} << 24;

std::u16string_view nextPiece(std::u16string_view& rest) {
  std::size_t count = rest.size() < kPiece ? rest.size() : kPiece;
  if (count < rest.size() && isHighSurrogate(rest[count - 1])) --count;
  const std::u16string_view piece = rest.substr(0, count);
  rest.remove_prefix(count);
  return piece;
}

int narrowSize(std::u16string_view piece, UINT codePage) {
  return WideCharToMultiByte(codePage, 0, reinterpret_cast<const wchar_t*>(piece.data()),
                             static_cast<int>(piece.size()), nullptr, 0, nullptr, nullptr);
}

}  // namespace

void appendNarrow(std::u16string_view text, std::uint32_t codePage, std::string& out) {
  // kCodePageAnsi and kCodePageUtf8 are CP_ACP and CP_UTF8. Explicit lengths, never -1, so a
  // U+0000 inside the text is converted like any other character.
  const UINT page = codePage;
  std::u16string_view rest = text;
  while (!rest.empty()) {
    const std::u16string_view piece = nextPiece(rest);
    const int size = narrowSize(piece, page);
    if (size <= 0) continue;
    const std::size_t start = out.size();
    out.resize(start + static_cast<std::size_t>(size));
    const int written = WideCharToMultiByte(page, 0, reinterpret_cast<const wchar_t*>(piece.data()),
                                            static_cast<int>(piece.size()), out.data() + start, size,
                                            nullptr, nullptr);
    out.resize(start + static_cast<std::size_t>(written > 0 ? written : 0));
  }
}

// WideCharToMultiByte stays the one conversion to every code page, UTF-8 included.
bool narrowIsUtf8(std::uint32_t) { return false; }

// Arguments arrive as UTF-16: there are no undecoded bytes to give back.
void appendNarrowAsTyped(std::u16string_view text, std::uint32_t codePage, std::string& out) {
  appendNarrow(text, codePage, out);
}

std::size_t consoleColumns(std::u16string_view text) {
  // A double-byte character of the ANSI code page fills two console cells.
  std::size_t columns = 0;
  std::u16string_view rest = text;
  while (!rest.empty()) {
    const int size = narrowSize(nextPiece(rest), CP_ACP);
    if (size > 0) columns += static_cast<std::size_t>(size);
  }
  return columns;
}
