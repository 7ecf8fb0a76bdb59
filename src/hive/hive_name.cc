/*
 * Decodes, appends and compares stored names one UTF-16 code unit at a time. The functions share
 * unitAt, which hides the two encodings, so `i` must stay below nameLength.
 */
#include "hive/hive_name.h"

#include <algorithm>

namespace {

char16_t unitAt(const HiveName& name, std::size_t i) {
  if (name.compressed) return static_cast<char16_t>(std::to_integer<unsigned>(name.bytes[i]));
  return static_cast<char16_t>(loadU16(name.bytes, 2 * i));
}
}  // namespace


bool decodeName(const HiveName& name, std::span<char16_t> out) {
  const std::size_t length = nameLength(name);
  // Checked before the loop, so a short buffer is never partly written.
  if (out.size() < length) return false;
  for (std::size_t i = 0; i < length; ++i) out[i] = unitAt(name, i);
  return true;
}

void appendName(const HiveName& name, std::u16string& out) {
  const std::size_t length = nameLength(name);
  out.reserve(out.size() + length);
  for (std::size_t i = 0; i < length; ++i) out.push_back(unitAt(name, i));
}

bool nameEquals(const HiveName& name, std::u16string_view text) {
  if (nameLength(name) != text.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (unitAt(name, i) != text[i]) return false;
  }
  return true;
}

bool nameEqualsIgnoreCase(const HiveName& name, std::u16string_view text) {
  if (nameLength(name) != text.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t a = unitAt(name, i);
    // Units that are already equal skip the mapping; otherwise both sides are mapped, so the case
    // of either one is ignored.
    if (a != text[i] && upcaseUnit(a) != upcaseUnit(text[i])) return false;
  }
  return true;
}
