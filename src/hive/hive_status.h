#pragma once
// Outcome of the hive reader. The registry layer maps these to one Windows code each; callers
// above it never tell failures apart.
#include <cstdint>

enum class HiveStatus : std::uint8_t {
  Ok,
  NotAHive,    ///< no regf base block, or no usable root key
  BadCell,     ///< the offset names no allocated cell of a valid bin
  BadRecord,   ///< wrong signature, or a field that does not fit its cell
  BadList,     ///< a subkey, value or segment list that cannot be read
  BadData,     ///< value data that cannot be read whole
};
