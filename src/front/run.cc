#include "front/run.h"

#include <string>

#include "front/compare_run.h"
#include "front/date.h"
#include "front/diagnostic.h"
#include "front/evidence_run.h"
#include "front/hive_notice.h"
#include "front/inventory_run.h"
#include "front/start_key.h"
#include "front/output_file.h"
#include "front/run_state.h"
#include "evidence/file_tree.h"
#include "listing/context.h"
#include "listing/progress.h"
#include "listing/walk.h"
#include "platform/clock.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "platform/locale.h"
#include "platform/process.h"
#include "text/case_fold.h"

namespace {

// Hives below this size are listed by one thread (see runWithState).
constexpr std::uint64_t kSmallHive = std::uint64_t{16} << 20;

// The longest path Windows takes (in UTF-16 units, with the long-path prefix).
constexpr std::size_t kMaxLongPath = 32767;

#define KESTRUN_STRINGIFY2(x) #x
#define KESTRUN_WIDTH_TEXT(bits) KESTRUN_STRINGIFY2(bits) "bit"

// The build's own width: a 64-bit build must not call itself 32-bit.
constexpr const char* kVersionBanner =
    " kestrun " KESTRUN_VERSION " " KESTRUN_WIDTH_TEXT(KESTRUN_POINTER_BITS) " (c) kestrun authors - " __DATE__ " " __TIME__ " ";

int endRun(RunState& run) {
  flushOutput(run.writer);
  flushStream(StdStream::Error);
  return 0;
}

int endWith(RunState& run, const Diagnostic& error) {
  reportError(run.writer, run.options.language, error.prefix, error.id, error.suffix);
  return endRun(run);
}


// With "/j", the "hive" field: formed as the output file's full path is, without its length limit
// (the hive was opened already).
void formHivePath(OptionSet& options) {
  if (options.listing.jsonLines && options.hiveGiven && !fullPath(options.hiveFile, kMaxLongPath, options.listing.hivePath)) {
    options.listing.hivePath = options.hiveFile;
  }
}

// Opens the hive (and the baseline) for the listing and lists from the start key, or compares.
void listSources(RunState& run, ListingContext& listing, const StartKeys& keys) {
  OptionSet& options = run.options;
  // The hive is opened again for the listing, not kept open from the start key check: the output
  // file has been created since and may be the hive itself, which this opening then finds emptied
  // and reports, instead of reading a file cut short under its feet.
  HiveOpenReport report;  // told at the first opening only
  // Two folders compared: a mount on one side only has nothing on the other to open.
  const bool current = options.hiveGiven && !options.currentAbsent;
  const bool baseline = options.compareGiven && !options.baselineAbsent;
  if (options.hiveGiven && !current) run.source.kind = SourceKind::Live;
  if (options.compareGiven && !baseline) run.baseline.kind = SourceKind::Live;
  if (current && openHive(run.source, options.hiveFile, !options.readAsStored, report) != ERROR_SUCCESS) {
    reportError(run.writer, options.language, options.hiveFile, MessageId::FileOpenFailed);
  } else if (baseline &&
             (options.baselineSharesCurrent && current
                  ? openHiveView(run.baseline, run.source)
                  : openHive(run.baseline, options.compareFile, options.baselineWithLogs, report)) != ERROR_SUCCESS) {
    reportError(run.writer, options.language, options.compareFile, MessageId::FileOpenFailed);
    if (current) closeHive(run.source);
  } else {
    options.listing.partsUnreadableText = messageText(MessageId::KeyPartsUnreadable, options.language);
    HiveLossTeller lossTeller{.run = &run, .notice = &run.sourceNotice, .file = options.hiveFile};
    if (current) listing.damage = damageMetBy(lossTeller);
    // A small hive is listed in a few milliseconds by the walk alone; threads would only add
    // their buffers, several MiB each, to its memory.
    const bool small = hiveImageSize(run.source) != 0 && hiveImageSize(run.source) < kSmallHive;
    listing.threads.count = small ? 1 : 0;
    // Nor does it need buffers of large pages, which would cost more memory than its own.
    run.writer.smallBuffers = small;
    run.writer.pending.smallBlocks = small;
    if (options.listing.showProgress) beginProgress(listing, keys.currentPath);
    if (options.compareGiven) {
      compareStartKeys(run, listing, keys);
      if (baseline) closeHive(run.baseline);
    } else {
      if (options.hiveGiven && options.listing.includeDeleted) findDeletedRecords(run.source);
      listKey(listing, keys.currentPath);
    }
    if (current) closeHive(run.source);
    if (options.listing.showProgress) endProgress(listing);
    if (current) tellRepairAtEnd(run, run.sourceNotice, options.hiveFile);
    if (baseline) tellRepairAtEnd(run, run.baselineNotice, options.compareFile);
    listing.damage = {};  // the teller ends here; the next hive of the listing has its own
  }
}

}  // namespace

int runWithState(RunState& run, const std::vector<std::u16string>& args) {
  OptionSet& options = run.options;
  captureConsole(run.writer);
  options.language = chooseLanguage(run.writer.consoleCodePage, userUiLanguage());

  if (args.size() == 1) {
    const bool longOptions = commandLineConventions().longOptions;
    if (equalFoldAz(args[0], u"/?") || (longOptions && args[0] == u"--help")) {
      writeConsole(run.writer, messageText(MessageId::Usage, options.language), LineEnd::None, StdStream::Output);
      return endRun(run);
    }
    if (equalFoldAz(args[0], u"/void")) return endRun(run);
    if (equalFoldAz(args[0], u"/ver") || (longOptions && args[0] == u"--version")) {
      std::string text = "\n";
      text += kVersionBanner;
      text += "\n";
      (void)writeStreamBytes(StdStream::Output, text);
      flushStream(StdStream::Output);
      return endRun(run);
    }
  }

  // A 64-bit build and a 32-bit one under WOW64 both read the native 64-bit view by default.
  run.source.registryView = (sizeof(void*) == 8 || runsUnderWow64()) ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;

  Diagnostic error;
  if (!parseArguments(args, options, error)) return endWith(run, error);
  if (options.view32) run.source.registryView = KEY_WOW64_32KEY;
  if (options.keyName.empty() && !options.inventory) return endWith(run, {MessageId::KeyNameNotSpecified, u""});
  // "/h FOLDER" (or a disk image): the key name is a registry path over the hives mounted from it.
  const bool evidence = options.hiveGiven && !options.inventory && namesFileTree(options.hiveFile);
  // A folder's hives are shown at their own mounts: one name cannot stand for all of them.
  if (evidence && options.rootShownGiven) return endWith(run, {MessageId::ParameterInvalid, u"/m"});
  if (evidence ? !parseEvidenceKeyName(options, error) : !options.inventory && !parseKeyName(run, error)) {
    return endWith(run, error);
  }
  const std::vector<Diagnostic> conflicts = checkOptionCombinations(options);
  if (!conflicts.empty()) {
    for (const Diagnostic& conflict : conflicts) reportError(run.writer, options.language, conflict.prefix, conflict.id);
    return endRun(run);
  }
  // A hive file and a folder are registries of two kinds: nothing of one lines up with the other.
  // "/c FOLDER" alone: the live registry against the folder's mounts.
  const bool liveAgainstFolder = options.compareGiven && !options.hiveGiven && !options.inventory &&
                                 namesFileTree(options.compareFile);
  if (options.compareGiven && options.hiveGiven && !options.inventory && evidence != namesFileTree(options.compareFile)) {
    return endWith(run, {MessageId::ParametersConflict, u"/c /h"});
  }
  if (!checkOutputFileNeeded(options, error)) return endWith(run, error);
  if (options.inventory) {
    runInventory(run);
    return endRun(run);
  }
  EvidenceTarget target;
  if (evidence) {
    switch (findEvidenceTarget(run, target, error)) {
      case EvidenceStep::Ended: return endRun(run);
      case EvidenceStep::Failed: return endWith(run, error);
      case EvidenceStep::Go: break;
    }
    if (!target.virtualKey && !pointAtMount(run, target.mounts.front(), target.rest, error)) return endWith(run, error);
  } else if (liveAgainstFolder) {
    switch (findLiveTarget(run, target, error)) {
      case EvidenceStep::Ended: return endRun(run);
      case EvidenceStep::Failed: return endWith(run, error);
      case EvidenceStep::Go: break;
    }
    if (!target.virtualKey) pointLiveAtMount(run, target.mounts.front(), target.rest);
    // Without a live registry even a root key names nothing: once, not once for each mount.
    if (target.virtualKey && !sourceExists(run.source)) return endWith(run, {MessageId::KeyNotFound, options.keyName});
  }
  StartKeys keys;
  if (!target.virtualKey && !(evidence ? verifyEvidenceSides(run, keys, error) : verifyStartKey(run, keys, error))) {
    return endWith(run, error);
  }
  const std::int64_t localOffset = currentLocalOffset();
  if (options.listing.dateGiven && !convertDate(options.dateFields, localOffset, options.listing.modifiedSince)) {
    return endWith(run, {MessageId::DateInvalid, options.dateText});
  }
  prepareWriter(run.writer, options.listing);
  if (!target.virtualKey) formHivePath(options);
  // The output file's first bytes wait in a small buffer until the hive's size is known again.
  run.writer.pending.smallBlocks = options.hiveGiven;
  if (!options.outputFile.empty() &&
      !openOutputFile(run.writer, options.outputFile, options.overwritePrompt, options.language)) {
    return endRun(run);
  }
  ListingContext listing{.options = options.listing,
                         .source = run.source,
                         .writer = run.writer,
                         .localOffset = localOffset,
                         .progress = {},
                         .blockWritten = false};
  if (!target.virtualKey) {
    listSources(run, listing, keys);
  } else {
    // Each mount as its file with "/m" lists from its root, one after another in one listing.
    for (const EvidenceMount& mount : target.mounts) {
      run.sourceNotice = HiveNotice{};
      run.baselineNotice = HiveNotice{};
      if (liveAgainstFolder) {
        pointLiveAtMount(run, mount, u"");
        if (!verifyStartKey(run, keys, error)) {
          reportError(run.writer, options.language, error.prefix, error.id);
          continue;
        }
      } else if (!pointAtMount(run, mount, u"", error) || !verifyEvidenceSides(run, keys, error)) {
        reportError(run.writer, options.language, error.prefix, error.id);
        continue;
      }
      formHivePath(options);
      listSources(run, listing, keys);
    }
  }
  // A registry editor file is for import: one that is no exact copy says so, after the output.
  // The other forms on standard output are for reading, where a "?" tells its own story.
  if (options.listing.regFile && run.writer.sink == SinkKind::Standard && run.writer.narrowDefaulted) {
    flushOutput(run.writer);
    reportError(run.writer, options.language, u"", MessageId::CharactersReplaced);
  }
  if (run.writer.sink == SinkKind::File && !closeOutputFile(run.writer)) {
    reportError(run.writer, options.language, options.outputFile, MessageId::FileWriteFailed);
  }
  return endRun(run);
}

int runKestrun(const std::vector<std::u16string>& args) {
  RunState run;
  return runWithState(run, args);
}
