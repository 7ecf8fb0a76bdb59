#pragma once
// The run's options, filled by the argument loop, key resolution and the date conversion.
#include <cstdint>
#include <string>
#include <vector>

#include "front/messages.h"

inline constexpr std::uint32_t KEY_WOW64_64KEY = 0x0100;
inline constexpr std::uint32_t KEY_WOW64_32KEY = 0x0200;
inline constexpr std::uint32_t KEY_READ = 0x20019;

// typeFilter bits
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

/// Calendar fields of a date argument, as parsed (local time).
struct DateFields {
  std::uint16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

struct OptionSet {
  UiLanguage language = UiLanguage::English;
  std::uint32_t registryView = KEY_WOW64_64KEY;
  bool hiveGiven = false;
  std::u16string hiveFile;
  bool readAsStored = false;  ///< "/r": the hive file without its transaction logs
  bool includeSubkeys = false;
  bool sortValueNames = false;
  bool dateGiven = false;
  std::u16string dateText;  ///< the date argument as typed
  DateFields dateFields;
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
  bool includeDeleted = false;  ///< "/u": deleted keys and values of a hive file too
  bool omitExtraInfo = false;
  bool keyNamesOnly = false;
  bool withDirectSubkeys = false;
  bool showProgress = false;
  bool overwritePrompt = true;
  std::u16string keyName;
  std::u16string outputFile;  ///< full path; empty for the console
  std::uintptr_t rootKey = 0;  ///< predefined HKEY value of the live registry
  std::u16string rootName;
  std::u16string startPath;
};

struct Diagnostic;

/// The argument loop: fills `options` or returns false with the first error in `error`.
[[nodiscard]] bool parseArguments(const std::vector<std::u16string>& args, OptionSet& options, Diagnostic& error);

/// "/b" and "/bs" against "/l", "/o" and "/s": the messages to report (empty when accepted).
std::vector<Diagnostic> checkOptionCombinations(const OptionSet& options);

/// "/n" or "/p" need an output file.
[[nodiscard]] bool checkOutputFileNeeded(const OptionSet& options, Diagnostic& error);
