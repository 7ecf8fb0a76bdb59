#include "front/options.h"

#include "front/date.h"
#include "front/diagnostic.h"
#include "front/output_file.h"
#include "front/root_keys.h"
#include "disk/byte_source.h"
#include "disk/container_notes.h"
#include "evidence/file_tree.h"
#include "platform/command_line.h"
#include "platform/file.h"
#include "text/case_fold.h"

namespace {

enum class Letter : std::uint8_t { None, Key, Name, Data };

bool fail(Diagnostic& error, MessageId id, std::u16string_view prefix) {
  error = {id, std::u16string(prefix)};
  return false;
}

// A file inside a container that is not read as a whole: a differencing disk whose parent is not
// where it names it (the parent's path is what the user must find, not the file), or a VHDX with a
// log to replay.
bool containerRefused(std::u16string_view path, Diagnostic& error) {
  ContainerNotes notes;
  if (!containerNotesFor(path, notes)) return false;
  if (notes.logUnapplied) {
    error = {MessageId::ContainerLogUnapplied, notes.container};
    return true;
  }
  if (notes.damaged && imageFileStatus(path) == kImageFileDamaged) {
    // The file could not be reached for the container's damage, not the file system's.
    error = {MessageId::ContainerDamaged, notes.container};
    return true;
  }
  if (notes.missingParent.empty()) return false;
  error = {MessageId::ParentDiskNotFound, notes.container, notes.missingParent};
  return true;
}

bool parseTypeLetters(std::u16string_view arg, ListingOptions& options, Diagnostic& error) {
  options.typeGiven = true;
  if (arg.size() == 2) return fail(error, MessageId::DataTypeNotSpecified, arg);
  for (char16_t c : arg.substr(2)) {
    switch (foldAz(c)) {
      case u's': options.typeFilter |= typeStrings; break;
      case u'n': options.typeFilter |= typeNumbers; break;
      case u'b': options.typeFilter |= typeBinary; break;
      case u'o': options.typeFilter |= typeOther; break;
      default: return fail(error, MessageId::ParameterInvalid, arg);
    }
  }
  return true;
}

bool parseSearch(std::u16string_view arg, std::u16string_view value, std::int32_t group, ListingOptions& options,
                 Diagnostic& error) {
  const std::u16string_view letters = arg.substr(2);
  if (letters.empty()) {
    for (SearchSpec* target : {&options.keyNameSearch, &options.valueNameSearch, &options.dataSearch}) {
      *target = {std::u16string(value), false, false, group};
    }
    options.inKeyNames = options.inValueNames = options.inData = true;
    return true;
  }
  bool k = false, n = false, d = false, c = false, e = false, s = false, a = false;
  std::u16string conflicts;
  auto conflict = [&](std::u16string_view text) {
    if (conflicts.find(text) != std::u16string::npos) return;
    if (!conflicts.empty()) conflicts.push_back(u' ');
    conflicts.append(text);
  };
  for (char16_t ch : letters) {
    switch (foldAz(ch)) {
      case u'k': k = true; if (options.inKeyNames) conflict(u"/fk"); break;
      case u'n': n = true; if (options.inValueNames) conflict(u"/fn"); break;
      case u'd': d = true; if (options.inData) conflict(u"/fd"); break;
      case u'c': c = true; break;
      case u'e': e = true; break;
      case u's': s = true; break;
      case u'a': a = true; break;
      default: return fail(error, MessageId::ParameterInvalid, arg);
    }
  }
  if (!k && !n && !d) return fail(error, MessageId::SearchTargetNotSpecified, arg);
  if (!conflicts.empty()) return fail(error, MessageId::ParameterAlreadySpecified, conflicts);
  if (s && !k) return fail(error, MessageId::SNeedsFk, arg);
  if (a && !n && !d) return fail(error, MessageId::ANeedsFnOrFd, arg);
  const SearchSpec target{std::u16string(value), c, e, group};
  if (k) {
    options.inKeyNames = true;
    options.keyNameSearch = target;
    options.keySearchIncludesSubkeys = s;
  }
  if (n) {
    options.inValueNames = true;
    options.valueNameSearch = target;
  }
  if (d) {
    options.inData = true;
    options.dataSearch = target;
  }
  if (n || d) options.allValuesOfKey = a;
  return true;
}

// The key name, then the output file; a third is an error.
bool takePositional(std::u16string_view arg, int& positional, OptionSet& options, Diagnostic& error) {
  if (positional == 0) {
    // A key name is text to look up: bytes that are no text in the locale would change it.
    if (holdsUndecodedBytes(arg)) return fail(error, MessageId::ParameterInvalid, arg);
    options.keyName = arg;
  } else if (positional == 1) {
    if (!checkOutputPath(arg, options.outputFile, error)) return false;
  } else {
    return fail(error, MessageId::ParameterInvalid, arg);
  }
  ++positional;
  return true;
}

// "/m": a root key in either form, then the path as typed; shown with the long form.
bool takeRootShownAs(std::u16string_view arg, OptionSet& options, Diagnostic& error) {
  std::u16string_view rest;
  const RootKeyRow* row = matchRootKey(arg, rest);
  if (row == nullptr || holdsUndecodedBytes(arg)) return fail(error, MessageId::InvalidRootKey, arg);
  // An empty component (leading, inside or before the last backslash) would name a key no
  // registry can hold, and a patch written under it would import somewhere else.
  if (rest.find(u"\\\\") != std::u16string_view::npos) return fail(error, MessageId::InvalidRootKey, arg);
  // A trailing backslash would double the one before each key's path.
  if (!rest.empty() && rest.back() == u'\\') rest.remove_suffix(1);
  options.rootShownGiven = true;
  options.rootShownAs = row->longForm;
  options.rootShownAs.append(rest);
  return true;
}

}  // namespace

bool parseArguments(const std::vector<std::u16string>& args, OptionSet& options, Diagnostic& error) {
  const CommandLineConventions conventions = commandLineConventions();
  std::int32_t searchCount = 0;
  int positional = 0;
  std::u16string secondPositional;  // as typed: with "/i" it is one too many
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::u16string_view arg = args[i];
    const bool hasNext = i + 1 < args.size();
    if (arg.empty()) return fail(error, MessageId::EmptyParameter, u"");
    // No option holds a second "/", so where paths begin with "/" such an argument is a path
    // ("/tmp/out.txt" would otherwise be "/t" with bad letters).
    const bool slashPath = conventions.slashPaths && arg.front() == u'/' && arg.find(u'/', 1) != arg.npos;
    if (slashPath) {
      if (positional == 1) secondPositional = arg;
      if (!takePositional(arg, positional, options, error)) return false;
    } else if (conventions.dashOptions && arg.size() > 1 && arg.front() == u'-' && arg != u"--help" &&
               arg != u"--version") {
      return fail(error, MessageId::ParameterInvalid, arg);
    } else if (equalFoldAz(arg, u"/b")) {
      options.listing.keyNamesOnly = true;
    } else if (equalFoldAz(arg, u"/bs")) {
      options.listing.keyNamesOnly = true;
      options.listing.withDirectSubkeys = true;
    } else if (equalFoldAz(arg, u"/e")) {
      options.listing.showAccessErrors = true;
    } else if (equalFoldAz(arg, u"/h")) {
      if (options.hiveGiven) return fail(error, MessageId::ParameterAlreadySpecified, u"/h");
      if (!hasNext) return fail(error, MessageId::HiveFileNotSpecified, u"");
      options.hiveGiven = true;
      options.hiveFile = args[++i];
      // A file inside a disk image (IMAGE#pN/PATH) is there when the image holds it; when the
      // image could not be read on the way to it, that is said rather than "not found".
      if (!pathExists(options.hiveFile) && !namesFileTree(options.hiveFile)) {
        const std::uint32_t inImage = imageFileStatus(options.hiveFile);
        if (inImage != 0 && containerRefused(options.hiveFile, error)) return false;
        if (inImage == kImageFileDamaged) return fail(error, MessageId::FileSystemDamaged, options.hiveFile);
        if (inImage != 0) return fail(error, MessageId::FileNotFound, options.hiveFile);
      }
    } else if (equalFoldAz(arg, u"/c")) {
      if (options.compareGiven) return fail(error, MessageId::ParameterAlreadySpecified, u"/c");
      if (!hasNext) return fail(error, MessageId::HiveFileNotSpecified, u"");
      options.compareGiven = true;
      options.compareFile = args[++i];
      if (!pathExists(options.compareFile) && !namesFileTree(options.compareFile)) {
        const std::uint32_t inImage = imageFileStatus(options.compareFile);
        if (inImage != 0 && containerRefused(options.compareFile, error)) return false;
        if (inImage == kImageFileDamaged) return fail(error, MessageId::FileSystemDamaged, options.compareFile);
        if (inImage != 0) return fail(error, MessageId::FileNotFound, options.compareFile);
      }
    } else if (equalFoldAz(arg, u"/j")) {
      options.listing.jsonLines = true;
    } else if (equalFoldAz(arg, u"/m")) {
      // Checked in the order of "/h" and "/d": a second "/m" is reported before its argument.
      if (options.rootShownGiven) return fail(error, MessageId::ParameterAlreadySpecified, u"/m");
      if (!hasNext) return fail(error, MessageId::KeyNameNotSpecified, u"");
      if (!takeRootShownAs(args[++i], options, error)) return false;
    } else if (equalFoldAz(arg, u"/i")) {
      options.inventory = true;
    } else if (equalFoldAz(arg, u"/l")) {
      options.listing.omitExtraInfo = true;
    } else if (equalFoldAz(arg, u"/n")) {
      options.overwritePrompt = false;
    } else if (equalFoldAz(arg, u"/o")) {
      options.listing.sortValueNames = true;
    } else if (equalFoldAz(arg, u"/p")) {
      options.listing.showProgress = true;
    } else if (equalFoldAz(arg, u"/r")) {
      options.readAsStored = true;
    } else if (equalFoldAz(arg, u"/s")) {
      options.listing.includeSubkeys = true;
    } else if (equalFoldAz(arg, u"/u")) {
      options.listing.includeDeleted = true;
    } else if (equalFoldAz(arg, u"/w")) {
      options.view32 = true;
    } else if (equalFoldAz(arg, u"/x")) {
      options.listing.regFile = true;
    } else if (startsWithFoldAz(arg, u"/t")) {
      if (!parseTypeLetters(arg, options.listing, error)) return false;
    } else if (equalFoldAz(arg, u"/d")) {
      if (options.listing.dateGiven) return fail(error, MessageId::ParameterAlreadySpecified, u"/d");
      if (!hasNext) return fail(error, MessageId::DateNotSpecified, u"");
      options.listing.dateGiven = true;
      options.dateText = args[++i];
      if (!parseDateText(options.dateText, options.dateFields)) {
        return fail(error, MessageId::DateInvalid, options.dateText);
      }
    } else if (startsWithFoldAz(arg, u"/f")) {
      if (!hasNext) return fail(error, MessageId::SearchValueNotSpecified, u"");
      const std::u16string_view value = args[++i];
      if (!parseSearch(arg, value, searchCount, options.listing, error)) return false;
      // A search value is text to find: bytes that are no text in the locale would change it.
      if (holdsUndecodedBytes(value)) return fail(error, MessageId::ParameterInvalid, value);
      ++searchCount;
    } else if (arg.front() == u'/') {
      return fail(error, MessageId::ParameterInvalid, arg);
    } else {
      if (positional == 1) secondPositional = arg;
      if (!takePositional(arg, positional, options, error)) return false;
    }
  }
  // The hive's root is what "/m" renames: the live registry's roots have their own names.
  if (options.rootShownGiven && !options.hiveGiven) return fail(error, MessageId::ParameterInvalid, u"/m");
  if (options.inventory) {
    // An inventory lists what "/h" names: it takes no key name, so its one positional argument is
    // the output file.
    if (!options.hiveGiven) return fail(error, MessageId::ParameterInvalid, u"/i");
    if (positional == 2) return fail(error, MessageId::ParameterInvalid, secondPositional);
    if (positional == 1) {
      const std::u16string typed = std::move(options.keyName);
      options.keyName.clear();
      if (!checkOutputPath(typed, options.outputFile, error)) return false;
    }
  }
  return true;
}

namespace {

// The first option given that an inventory cannot take, in the order of the usage line; empty
// when there is none.
std::u16string_view notForInventory(const OptionSet& options) {
  const ListingOptions& listing = options.listing;
  const std::pair<bool, std::u16string_view> checks[] = {
      {options.readAsStored, u"/i /r"},   {options.rootShownGiven, u"/i /m"},
      {options.compareGiven, u"/i /c"},   {listing.includeSubkeys, u"/i /s"},
      {listing.sortValueNames, u"/i /o"}, {listing.dateGiven, u"/i /d"},
      {listing.typeGiven, u"/i /t"},      {listing.inKeyNames || listing.inValueNames || listing.inData, u"/i /f"},
      {listing.showAccessErrors, u"/i /e"}, {listing.includeDeleted, u"/i /u"},
      {listing.omitExtraInfo, u"/i /l"},  {listing.withDirectSubkeys, u"/i /bs"},
      {listing.keyNamesOnly, u"/i /b"},   {listing.regFile, u"/i /x"},
      {options.view32, u"/i /w"},
  };
  for (const auto& [given, echo] : checks) {
    if (given) return echo;
  }
  return {};
}

}  // namespace

std::vector<Diagnostic> checkOptionCombinations(const OptionSet& options) {
  std::vector<Diagnostic> errors;
  if (options.inventory && !notForInventory(options).empty()) {
    errors.push_back({MessageId::ParametersConflict, std::u16string(notForInventory(options))});
  } else if (options.listing.keyNamesOnly && options.listing.omitExtraInfo) {
    errors.push_back({MessageId::ParametersConflict, u"/b /l"});
    if (options.listing.sortValueNames) errors.push_back({MessageId::ParametersConflict, u"/b /o"});
  } else if (options.listing.keyNamesOnly && options.listing.sortValueNames) {
    errors.push_back({MessageId::ParametersConflict, u"/b /o"});
  } else if (options.listing.withDirectSubkeys && options.listing.includeSubkeys) {
    errors.push_back({MessageId::ParametersConflict, u"/bs /s"});
  } else if (options.listing.jsonLines && options.listing.omitExtraInfo) {
    errors.push_back({MessageId::ParametersConflict, u"/j /l"});
  } else if (options.listing.jsonLines && options.listing.keyNamesOnly) {
    errors.push_back({MessageId::ParametersConflict, options.listing.withDirectSubkeys ? u"/j /bs" : u"/j /b"});
  } else if (options.listing.regFile && options.listing.omitExtraInfo) {
    errors.push_back({MessageId::ParametersConflict, u"/x /l"});
  } else if (options.listing.regFile && options.listing.keyNamesOnly) {
    errors.push_back({MessageId::ParametersConflict, options.listing.withDirectSubkeys ? u"/x /bs" : u"/x /b"});
  } else if (options.listing.regFile && options.listing.jsonLines) {
    errors.push_back({MessageId::ParametersConflict, u"/x /j"});
  } else if (options.listing.regFile && options.listing.includeDeleted) {
    errors.push_back({MessageId::ParametersConflict, u"/x /u"});
  } else if (options.compareGiven && options.listing.omitExtraInfo) {
    errors.push_back({MessageId::ParametersConflict, u"/c /l"});
  } else if (options.compareGiven && options.listing.keyNamesOnly) {
    errors.push_back({MessageId::ParametersConflict, options.listing.withDirectSubkeys ? u"/c /bs" : u"/c /b"});
  } else if (options.compareGiven && options.listing.includeDeleted) {
    errors.push_back({MessageId::ParametersConflict, u"/c /u"});
  } else if (options.compareGiven && options.readAsStored && options.hiveGiven &&
             sameFile(options.compareFile, options.hiveFile)) {
    // The pair compares the file as stored with its logs applied: "/r" would leave nothing.
    errors.push_back({MessageId::ParametersConflict, u"/c /r"});
  }
  return errors;
}

bool checkOutputFileNeeded(const OptionSet& options, Diagnostic& error) {
  if ((!options.overwritePrompt || options.listing.showProgress) && options.outputFile.empty()) {
    return fail(error, MessageId::OutputFileNotSpecified, u"");
  }
  return true;
}
