#pragma once
// The one way through the subkeys and the values of an open key, for the walk, the key count,
// the start key's stored case and the tests: buffers sized once from the key's query (longest
// name plus one character, largest data plus one byte but at least four), every index from 0 to
// the count that the query reported, an index that fails skipped, live entries first and then
// deleted ones.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "listing/grow_buffer.h"
#include "registry/source.h"

/// True for a subkey named DRIVERS (A-Z folded) directly below the live HKEY_LOCAL_MACHINE, which
/// the walk and the key count leave out. Never for a hive.
[[nodiscard]] bool skipsDrivers(const RegistrySource& source, std::u16string_view name);

/// Whether a walk enters a subkey of the key at `depth` below the start key. A live subkey is
/// entered up to one level past the deepest key the registry allows: the source refuses that key,
/// and the refusal is reported like any other key that cannot be opened, whichever key the
/// listing started from. A deleted one is opened through its parent, which refuses nothing, so
/// the bound itself stops it at the deepest level allowed.
[[nodiscard]] inline bool entersSubkey(std::size_t depth, const SubkeyRecord& subkey) {
  return subkey.deleted ? depth < kMaxKeyDepth : depth <= kMaxKeyDepth;
}

/// Calls `each(index, subkey)` for every subkey of the open `key` that `info` counts, until it
/// returns false; `subkey.name` views `names`, and holds until the next index. False when the name
/// buffer cannot be had (a damaged hive can inflate the query's maximum): no subkey is given.
template <typename Each>
bool forEachSubkey(RegistrySource& source, KeyHandle key, const KeyInfo& info, GrowBuffer<char16_t>& names,
                   Each&& each) {
  const std::uint64_t capacity = std::uint64_t{info.maxSubkeyNameLength} + 1;
  if (!names.reserve(capacity)) return false;
  for (std::uint32_t index = 0; index < info.subkeyCount; ++index) {
    // Taken afresh each time: what `each` visits may have grown the shared buffer.
    const std::span<char16_t> buffer = names.first(static_cast<std::size_t>(capacity));
    SubkeyRecord subkey;
    if (enumSubkey(source, key, index, buffer, subkey) != ERROR_SUCCESS) continue;
    if (!each(index, subkey)) break;
  }
  return true;
}

/// forEachSubkey for the subkeys a walk descends into from the key at `depth` (`atRoot`: the key
/// is the root of the registry or hive): not past the depth bound, and not DRIVERS below the live
/// HKEY_LOCAL_MACHINE.
template <typename Each>
bool forEachChild(RegistrySource& source, KeyHandle key, const KeyInfo& info, bool atRoot, std::size_t depth,
                  GrowBuffer<char16_t>& names, Each&& each) {
  return forEachSubkey(source, key, info, names, [&](std::uint32_t index, const SubkeyRecord& subkey) {
    if (!entersSubkey(depth, subkey) || (atRoot && skipsDrivers(source, subkey.name))) return true;
    return each(index, subkey);
  });
}

/// Calls `each(value)` for every value of the open `key` that `info` counts, until it returns
/// false; the value views `names` and `data` until the next index. False when the buffers cannot
/// be had: no value is given.
template <typename Each>
bool forEachValue(RegistrySource& source, KeyHandle key, const KeyInfo& info, GrowBuffer<char16_t>& names,
                  GrowBuffer<std::byte>& data, Each&& each) {
  const std::uint64_t nameCapacity = std::uint64_t{info.maxValueNameLength} + 1;
  const std::uint64_t dataCapacity = std::max<std::uint64_t>(std::uint64_t{info.maxValueDataSize} + 1, 4);
  if (!names.reserve(nameCapacity) || !data.reserve(dataCapacity)) return false;
  const std::span<char16_t> nameBuffer = names.first(static_cast<std::size_t>(nameCapacity));
  const std::span<std::byte> dataBuffer = data.first(static_cast<std::size_t>(dataCapacity));
  for (std::uint32_t index = 0; index < info.valueCount; ++index) {
    ValueRecord value;
    if (enumValue(source, key, index, nameBuffer, dataBuffer, value) != ERROR_SUCCESS) continue;
    if (!each(value)) break;
  }
  return true;
}
