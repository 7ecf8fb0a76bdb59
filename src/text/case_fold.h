#pragma once
// Case folding as the whole program does it: only A-Z become a-z.
#include <string_view>

constexpr char16_t foldAz(char16_t c) {
  return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
}

/// Equal code unit for code unit after folding A-Z.
[[nodiscard]] constexpr bool equalFoldAz(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (foldAz(a[i]) != foldAz(b[i])) return false;
  }
  return true;
}

/// `text` begins with `prefix` after folding A-Z.
[[nodiscard]] constexpr bool startsWithFoldAz(std::u16string_view text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && equalFoldAz(text.substr(0, prefix.size()), prefix);
}
