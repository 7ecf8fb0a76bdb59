#pragma once
// What the comparison's walk and its forms share: the keys and values of both sides as the walk
// holds them, the change it found, and the context of one comparison.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "listing/context.h"
#include "listing/line_sink.h"
#include "platform/registry_types.h"
#include "registry/source.h"

enum class Change : std::uint8_t { Added, Removed, Changed };
enum class CompareSide : std::uint8_t { Baseline, Current };
enum class CompareForm : std::uint8_t { Text, Json, RegFile };
/// What "/e" tells of a key on one side: it does not open, or parts of it could not be read.
enum class KeyError : std::uint8_t { NotOpened, PartsUnread };

/// One value of one side, copied out of the enumeration so that both sides can be held at once.
struct HeldValue {
  std::size_t nameOffset = 0;
  std::size_t nameLength = 0;
  std::size_t dataOffset = 0;
  std::size_t dataLength = 0;
  std::uint32_t type = 0;
  bool shown = false;  ///< the listing of its side writes it
};

/// The values of one key of one side, in the listing's order (sorted with "/o").
struct HeldValues {
  std::u16string names;
  std::vector<std::byte> data;
  std::vector<HeldValue> list;
};

/// The held value's name as stored ("" for the default value) and its data.
[[nodiscard]] inline std::u16string_view nameOf(const HeldValues& values, const HeldValue& value) {
  return std::u16string_view(values.names).substr(value.nameOffset, value.nameLength);
}
[[nodiscard]] inline std::span<const std::byte> dataOf(const HeldValues& values, const HeldValue& value) {
  return std::span<const std::byte>(values.data).subspan(value.dataOffset, value.dataLength);
}

/// A key of one side as the comparison holds it while it is in hand.
struct HeldKey {
  bool present = false;
  std::u16string_view fullPath;
  KeyInfo info;
  HeldValues values;
  bool valuesUnread = false;  ///< some of the values it counts could not be read
  bool queried = false;       ///< its query succeeded: its class is known (a damaged one is not)
};

/// Value `index` of the held key, as the listing's line builders take a value.
[[nodiscard]] inline ValueRecord valueRecordOf(const HeldKey& key, std::int64_t index) {
  const HeldValue& value = key.values.list[static_cast<std::size_t>(index)];
  return {.name = nameOf(key.values, value), .type = value.type, .data = dataOf(key.values, value)};
}

/// Whether parts of the held key could not be read: its subkeys or its values.
[[nodiscard]] inline bool partsUnread(const HeldKey& key) {
  return key.info.subkeysIncomplete || key.info.valuesIncomplete || key.valuesUnread;
}

/// A value taking part: `base` and `current` index the sides' lists (-1: not on that side).
struct ValueChange {
  Change change = Change::Changed;
  std::int64_t base = -1;
  std::int64_t current = -1;
  bool caseOnly = false;  ///< changed in the case of its name alone, which a registry editor file cannot carry
};

/// A key to be written. The values come in writing order: the current's added and changed ones,
/// then the removed ones in the baseline's order.
struct KeyChange {
  Change change = Change::Changed;
  const HeldKey* base = nullptr;
  const HeldKey* current = nullptr;
  bool timeDiffers = false;
  bool classDiffers = false;
  bool caseDiffers = false;
  std::vector<ValueChange> values;
  /// "/e": the side's error line ends the key's lines, as parts of it could not be read.
  bool basePartsUnread = false;
  bool currentPartsUnread = false;
};

/// What a comparison needs beyond the listing's context, whose source is the current side.
struct CompareContext {
  ListingContext& listing;
  RegistrySource& baseline;
  CompareForm form = CompareForm::Text;
  std::u16string baselinePath;  ///< "/j": the baseline file's full path
  LineSink sink{};              ///< where the forms put their bytes; compareTrees attaches it
  std::u16string removedTop{};  ///< "/x": the last key written as removed, whose subtree goes with it
  /// Who is told when the walk first meets a part of the baseline that could not be read (the
  /// current's is the listing's `damage`).
  DamageMet baselineDamage{};
  /// Every key change and error goes here as well as to the form (the fuzzer checks them); a
  /// comparison with an observer runs on one thread.
  void (*observe)(void* sink, const KeyChange* change, CompareSide errorSide, std::u16string_view errorPath,
                  KeyError error) = nullptr;
  void* observer = nullptr;
};

/// Where each side starts: its path below its root (opened) and the full path it is shown by;
/// `exists` false when the start key is missing on that side.
struct CompareStart {
  std::u16string basePath;
  std::u16string baseFullPath;
  bool baseExists = true;
  std::u16string currentPath;
  std::u16string currentFullPath;
  bool currentExists = true;
};
