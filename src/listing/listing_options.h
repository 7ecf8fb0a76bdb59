#pragma once
// What the listing is asked to show: filters, search targets, display flags. The front end fills
// it from the arguments; nothing in it names an argument.
#include <cstdint>
#include <string>

// Type classes of the type filter (bits of typeFilter).
inline constexpr std::uint8_t typeStrings = 1;
inline constexpr std::uint8_t typeNumbers = 2;
inline constexpr std::uint8_t typeBinary = 4;
inline constexpr std::uint8_t typeOther = 8;

struct SearchSpec {
  std::u16string text;
  bool caseSensitive = false;
  bool exact = false;
  std::int32_t group = -1;
};

struct ListingOptions {
  bool includeSubkeys = false;
  bool sortValueNames = false;
  bool dateGiven = false;
  std::uint64_t modifiedSince = 0;  ///< UTC FILETIME
  bool typeGiven = false;
  std::uint8_t typeFilter = 0;
  bool inKeyNames = false;
  bool inValueNames = false;
  bool inData = false;
  SearchSpec keyNameSearch;
  SearchSpec valueNameSearch;
  SearchSpec dataSearch;
  bool keySearchIncludesSubkeys = false;
  bool allValuesOfKey = false;
  bool showAccessErrors = false;
  /// What follows the path in the "Error:" line of a key whose parts could not be read, in the
  /// run's language (" - Parts of this key could not be read.").
  std::u16string partsUnreadableText;
  bool includeDeleted = false;  ///< "/u": deleted keys and values of a hive file too
  bool omitExtraInfo = false;
  bool keyNamesOnly = false;
  bool withDirectSubkeys = false;
  bool jsonLines = false;  ///< "/j": one JSON object per key, one line each, in UTF-8
  bool regFile = false;  ///< "/x": a registry editor file that an import takes back
  std::u16string hivePath;  ///< "/j" on a hive file: the file's full path, named in every record
  bool showProgress = false;
  std::u16string rootName;  ///< the root as shown at the start of every key path
};
