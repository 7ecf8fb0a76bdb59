#pragma once
// The run's options, filled by the argument loop, key resolution and the date conversion.
#include <cstdint>
#include <string>
#include <vector>

#include "front/messages.h"
#include "listing/listing_options.h"
#include "platform/registry_types.h"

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
  std::u16string dateText;  ///< the date argument as typed
  DateFields dateFields;
  bool overwritePrompt = true;
  std::u16string keyName;
  std::u16string outputFile;  ///< full path; empty for the console
  std::uintptr_t rootKey = 0;  ///< predefined HKEY value of the live registry
  std::u16string startPath;
  ListingOptions listing;  ///< what the walk needs; rootName is set by key resolution
};

struct Diagnostic;

/// The argument loop: fills `options` or returns false with the first error in `error`.
[[nodiscard]] bool parseArguments(const std::vector<std::u16string>& args, OptionSet& options, Diagnostic& error);

/// "/b" and "/bs" against "/l", "/o" and "/s", then "/j" against "/l", "/b" and "/bs": the messages
/// to report (empty when accepted).
std::vector<Diagnostic> checkOptionCombinations(const OptionSet& options);

/// "/n" or "/p" need an output file.
[[nodiscard]] bool checkOutputFileNeeded(const OptionSet& options, Diagnostic& error);
