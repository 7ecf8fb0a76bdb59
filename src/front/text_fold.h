#pragma once
// Case-insensitive comparison that folds only A-Z, as every such comparison of the tool does.
#include <cstddef>
#include <string_view>

constexpr char16_t foldAZ(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

constexpr bool equalsFoldAZ(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (foldAZ(a[i]) != foldAZ(b[i])) return false;
  }
  return true;
}

/// `text` begins with `prefix` (A-Z folded).
constexpr bool startsWithFoldAZ(std::u16string_view text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && equalsFoldAZ(text.substr(0, prefix.size()), prefix);
}
