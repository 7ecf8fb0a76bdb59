#pragma once
// Letter case as the registry ignores it in key and value names: the simple upper-case mapping of
// the Basic Multilingual Plane, unit by unit.
#include <string_view>

/// The simple upper-case form of one UTF-16 code unit (itself when it has none).
[[nodiscard]] char16_t upcaseUnit(char16_t unit);

/// Equal code unit for code unit after upcaseUnit.
[[nodiscard]] inline bool equalUpcased(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && upcaseUnit(a[i]) != upcaseUnit(b[i])) return false;
  }
  return true;
}

/// The order of names by their upcased units, then by length: names equal by equalUpcased are
/// the names neither of which is less.
[[nodiscard]] inline bool lessUpcased(std::u16string_view a, std::u16string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] == b[i]) continue;
    const char16_t x = upcaseUnit(a[i]);
    const char16_t y = upcaseUnit(b[i]);
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}
