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

int narrowSize(std::u16string_view piece, UINT codePage, BOOL* defaulted = nullptr) {
  const auto* wide = reinterpret_cast<const wchar_t*>(piece.data());
  const int length = static_cast<int>(piece.size());
  // UTF-8 has no default character, and the call refuses to report one for it (and for an ANSI
  // code page that is UTF-8): asked without then.
  if (defaulted != nullptr && codePage != CP_UTF8) {
    const int size = WideCharToMultiByte(codePage, 0, wide, length, nullptr, 0, nullptr, defaulted);
    if (size > 0 || GetLastError() != ERROR_INVALID_PARAMETER) return size;
    *defaulted = FALSE;
  }
  return WideCharToMultiByte(codePage, 0, wide, length, nullptr, 0, nullptr, nullptr);
}

}  // namespace

bool appendNarrow(std::u16string_view text, std::uint32_t codePage, std::string& out) {
  // kCodePageAnsi and kCodePageUtf8 are CP_ACP and CP_UTF8. Explicit lengths, never -1, so a
  // U+0000 inside the text is converted like any other character.
  const UINT page = codePage;
  std::u16string_view rest = text;
  bool anyDefaulted = false;
  while (!rest.empty()) {
    const std::u16string_view piece = nextPiece(rest);
    BOOL defaulted = FALSE;
    const int size = narrowSize(piece, page, &defaulted);
    anyDefaulted = anyDefaulted || defaulted != FALSE;
    if (size <= 0) continue;
    const std::size_t start = out.size();
    out.resize(start + static_cast<std::size_t>(size));
    const int written = WideCharToMultiByte(page, 0, reinterpret_cast<const wchar_t*>(piece.data()),
                                            static_cast<int>(piece.size()), out.data() + start, size,
                                            nullptr, nullptr);
    out.resize(start + static_cast<std::size_t>(written > 0 ? written : 0));
  }
  return anyDefaulted;
}

// WideCharToMultiByte stays the one conversion to every code page, UTF-8 included.
bool narrowIsUtf8(std::uint32_t) { return false; }

// Arguments arrive as UTF-16: there are no undecoded bytes to give back.
void appendNarrowAsTyped(std::u16string_view text, std::uint32_t codePage, std::string& out) {
  (void)appendNarrow(text, codePage, out);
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
