#pragma once
// The run's options, filled by the argument loop, key resolution and the date conversion.
#include <cstdint>
#include <string>
#include <vector>

#include "front/date.h"
#include "front/messages.h"
#include "listing/listing_options.h"
#include "platform/registry_types.h"

struct OptionSet {
  UiLanguage language = UiLanguage::English;
  bool view32 = false;  ///< "/w": the 32-bit view of the live registry
  bool hiveGiven = false;
  std::u16string hiveFile;
  bool readAsStored = false;  ///< "/r": the hive file without its transaction logs
  bool compareGiven = false;
  std::u16string compareFile;  ///< "/c": the baseline hive file, as typed
  bool baselineWithLogs = true;  ///< its transaction logs applied (not when it is the "/h" file)
  /// The baseline is the "/h" file, and no log changed the current: one image serves both sides.
  bool baselineSharesCurrent = false;
  bool rootShownGiven = false;
  std::u16string rootShownAs;  ///< "/m": the hive's root as shown, its root key in long form
  bool inventory = false;  ///< "/i": the hives of the "/h" folder, not a listing
  bool currentAbsent = false;   ///< "/c" between folders: the mount listed is not in the "/h" folder
  bool baselineAbsent = false;  ///< ... nor in the "/c" folder
  std::u16string baselineBelowRoot;  ///< "/c FOLDER" against the live registry: the baseline hive's key that stands for the live start key
  std::u16string dateText;  ///< the date argument as typed
  DateFields dateFields;
  bool overwritePrompt = true;
  std::u16string keyName;
  std::u16string outputFile;  ///< full path; empty for the console
  std::u16string startPath;  ///< as typed; its check gives it in the stored case (StartKeys)
  ListingOptions listing;  ///< what the walk needs; rootName is set by key resolution
};

struct Diagnostic;

/// The argument loop: fills `options` or returns false with the first error in `error`.
[[nodiscard]] bool parseArguments(const std::vector<std::u16string>& args, OptionSet& options, Diagnostic& error);

/// "/i" against every listing option but "/j", then "/b" and "/bs" against "/l", "/o" and "/s", then "/j" against "/l", "/b" and "/bs", then "/x"
/// against "/l", "/b", "/bs", "/j" and "/u", then "/c" against "/l", "/b", "/bs", "/u" and (for a
/// baseline that is the "/h" file itself) "/r": the messages to report (empty when accepted).
std::vector<Diagnostic> checkOptionCombinations(const OptionSet& options);

/// "/n" or "/p" need an output file.
[[nodiscard]] bool checkOutputFileNeeded(const OptionSet& options, Diagnostic& error);
