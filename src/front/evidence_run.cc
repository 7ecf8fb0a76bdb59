/*
 * Maps a registry key name onto hives found in a folder and rewrites the run's options so that one
 * mount is handled like a single hive file. The key name is parsed first, then a find function
 * searches the folder or folders and yields an EvidenceTarget, and then a point function sets
 * files, paths and hive roots for one mount of it. With "/c", mounts of both sides are merged by
 * name, and an empty file means that the side has nothing there. The find functions read the
 * folder from the same options that the point functions overwrite, so they must run first.
 */
#include "front/evidence_run.h"

#include <algorithm>

#include "front/inventory_run.h"
#include "front/root_keys.h"
#include "front/run_state.h"
#include "front/start_key.h"
#include "text/upcase.h"

namespace {

constexpr std::u16string_view kMachine = u"HKEY_LOCAL_MACHINE";
constexpr std::u16string_view kSystemMount = u"HKEY_LOCAL_MACHINE\\SYSTEM";
constexpr std::u16string_view kCurrentControlSet = u"CurrentControlSet";

// Returns false so that callers can set the error and leave in one statement.
bool fail(Diagnostic& error, MessageId id, std::u16string_view prefix) {
  error = {id, std::u16string(prefix)};
  return false;
}

// `path` begins with the key `key` (case ignored as the registry ignores it): `rest` gets what
// follows it and its backslash.
bool keyBegins(std::u16string_view path, std::u16string_view key, std::u16string_view& rest) {
  if (path.size() < key.size() || !equalUpcased(path.substr(0, key.size()), key)) return false;
  if (path.size() == key.size()) {
    rest = {};
    return true;
  }
  // The match must end at a component: "HKEY_LOCAL_MACHINE\SYSTEM2" does not begin with
  // "HKEY_LOCAL_MACHINE\SYSTEM".
  if (path[key.size()] != u'\\') return false;
  rest = path.substr(key.size() + 1);
  return true;
}

// HKLM's mounts, then HKU's, each in name order.
bool mountBefore(const EvidenceMount& a, const EvidenceMount& b) {
  std::u16string_view rest;
  const bool machineA = keyBegins(a.name, kMachine, rest);
  const bool machineB = keyBegins(b.name, kMachine, rest);
  if (machineA != machineB) return machineA;
  return lessUpcased(a.name, b.name);
}

}  // namespace

bool parseEvidenceKeyName(OptionSet& options, Diagnostic& error) {
  const std::u16string_view name = options.keyName;
  // The empty root name set here is what targetAmong later takes as "above every mount".
  if (name == u"\\") {
    options.listing.rootName.clear();
    options.startPath.clear();
    return true;
  }
  std::u16string_view rest;
  const RootKeyRow* row = matchRootKey(name, rest);
  if (row == nullptr || (row->longForm != kMachine && row->longForm != u"HKEY_USERS")) {
    return fail(error, MessageId::InvalidRootKey, name);
  }
  // A lone backslash after the root key is an empty component too, so "HKLM\" is refused, while
  // "HKLM\SYSTEM\" only loses its last backslash below.
  if (rest == u"\\" || rest.find(u"\\\\") != std::u16string_view::npos) return fail(error, MessageId::InvalidKeyName, name);
  std::u16string_view path = rest;
  if (!path.empty()) path.remove_prefix(1);
  if (!path.empty() && path.back() == u'\\') path.remove_suffix(1);
  options.listing.rootName = row->longForm;
  options.startPath = path;
  return true;
}

namespace {

// The hives mounted from `folder`, each at its name; false when the run ends (told).
bool mountedFrom(RunState& run, const std::u16string& folder, bool baselineSide, std::vector<EvidenceMount>& out) {
  FileTree tree;
  HiveSearch search;
  std::vector<MountedHive> mounted;
  if (!searchEvidence(run, folder, tree, search, mounted)) return false;
  for (std::size_t i = 0; i < mounted.size(); ++i) {
    // Hives that were found but not mounted, such as duplicates, cannot be reached by a key name.
    if (!mounted[i].mounted) continue;
    const MountSide side{shownTreePath(tree, search.hives[i].path), search.hives[i].facts.currentControlSet};
    // Points into `out`, which may move when it grows, so it is looked up again for each hive.
    EvidenceMount* at = nullptr;
    for (EvidenceMount& known : out) {
      if (equalUpcased(known.name, mounted[i].mount)) at = &known;
    }
    // A name the other side already added is reused, so one entry holds both sides; a new entry
    // starts with both empty.
    if (at == nullptr) at = &out.emplace_back(EvidenceMount{mounted[i].mount, {}, {}});
    (baselineSide ? at->baseline : at->current) = side;
  }
  return true;
}

// Writes up to three digits from the right over the zeros at 10 to 12: 1 gives "ControlSet001".
// Higher digits would be dropped, so callers keep the number at 999 or less.
std::u16string controlSetName(std::uint32_t number) {
  std::u16string name = u"ControlSet000";
  for (std::size_t at = 12; number != 0 && at >= 10; number /= 10, --at) name[at] = static_cast<char16_t>(u'0' + number % 10);
  return name;
}

// The mount the key name reaches, or else the virtual key above the mounts it names.
EvidenceStep targetAmong(const OptionSet& options, std::vector<EvidenceMount>& mounts, EvidenceTarget& target,
                         Diagnostic& error) {
  std::sort(mounts.begin(), mounts.end(), mountBefore);
  std::u16string key = options.listing.rootName;
  if (!options.startPath.empty()) key.append(u"\\").append(options.startPath);
  EvidenceTarget found;
  for (const EvidenceMount& mount : mounts) {
    std::u16string_view rest;
    // A key at or below a mount needs that mount alone; `rest` is empty when the key is the mount
    // itself.
    if (keyBegins(key, mount.name, rest)) {
      found.mounts = {mount};
      found.rest = rest;
      target = std::move(found);
      return EvidenceStep::Go;
    }
  }
  // Above the mounts there are only the virtual keys: "\" and the two root keys.
  if (!options.startPath.empty()) {
    error = {MessageId::KeyNotFound, options.keyName};
    return EvidenceStep::Failed;
  }
  found.virtualKey = true;
  for (const EvidenceMount& mount : mounts) {
    std::u16string_view rest;
    // An empty key ("\") takes every mount, a root key those below it. Finding none is still Go,
    // with an empty list.
    if (key.empty() || keyBegins(mount.name, key, rest)) found.mounts.push_back(mount);
  }
  target = std::move(found);
  return EvidenceStep::Go;
}

}  // namespace

EvidenceStep findEvidenceTarget(RunState& run, EvidenceTarget& target, Diagnostic& error) {
  const OptionSet& options = run.options;
  std::vector<EvidenceMount> mounts;
  // The search has already reported why it ended, so `error` is left untouched.
  if (!mountedFrom(run, options.hiveFile, false, mounts)) return EvidenceStep::Ended;
  if (options.compareGiven && !mountedFrom(run, options.compareFile, true, mounts)) return EvidenceStep::Ended;
  return targetAmong(options, mounts, target, error);
}

// Called for one mount at a time. It sets the files, the absent flags and both hive roots anew, so
// nothing of an earlier mount remains in them.
bool pointAtMount(RunState& run, const EvidenceMount& mount, std::u16string_view rest, Diagnostic& error) {
  OptionSet& options = run.options;
  options.hiveFile = mount.current.file;
  options.currentAbsent = mount.current.file.empty();
  if (options.compareGiven) options.compareFile = mount.baseline.file;
  options.baselineAbsent = options.compareGiven && mount.baseline.file.empty();
  options.rootShownGiven = true;
  options.rootShownAs = mount.name;
  run.source.hiveRootPath.clear();
  run.baseline.hiveRootPath.clear();
  std::u16string_view below;
  if (equalUpcased(mount.name, kSystemMount) && keyBegins(rest, kCurrentControlSet, below)) {
    // Shown as Windows shows it; opened as the control set each side's SYSTEM names.
    const auto open = [](const MountSide& side, bool& absent, RegistrySource& source) {
      // The flag is only ever raised here: a side with no file stays absent, and one whose number
      // is missing or above 999 becomes so.
      if (!side.currentControlSet || *side.currentControlSet > 999) absent = true;
      if (!absent) source.hiveRootPath = controlSetName(*side.currentControlSet);
    };
    open(mount.current, options.currentAbsent, run.source);
    if (options.compareGiven) open(mount.baseline, options.baselineAbsent, run.baseline);
    // With "/c" one side is enough; without it the current side must have the key.
    if (options.currentAbsent && (!options.compareGiven || options.baselineAbsent)) {
      return fail(error, MessageId::KeyNotFound, options.keyName);
    }
    // For "CurrentControlSet\Services" the shown root takes in CurrentControlSet and the start
    // path is "Services", while the hive is opened at, say, ControlSet001.
    options.rootShownAs.append(u"\\").append(kCurrentControlSet);
    rest = below;
  }
  options.listing.rootName = options.rootShownAs;
  options.startPath = rest;
  return true;
}

// With one side absent, the check borrows the current side's slots: the baseline's file and hive
// root are put there if needed, "/c" is switched off for the call, and all are put back
// afterwards.
bool verifyEvidenceSides(RunState& run, StartKeys& keys, Diagnostic& error) {
  OptionSet& options = run.options;
  if (!options.compareGiven || (!options.currentAbsent && !options.baselineAbsent)) return verifyStartKey(run, keys, error);
  // One side alone: its start key is checked (and its opening told) as without "/c".
  const bool currentOnly = options.baselineAbsent;
  // Copies, because the fields themselves are overwritten below.
  const std::u16string currentFile = options.hiveFile;
  const std::u16string currentRoot = run.source.hiveRootPath;
  if (!currentOnly) {
    options.hiveFile = options.compareFile;
    run.source.hiveRootPath = run.baseline.hiveRootPath;
  }
  options.compareGiven = false;
  StartKeys side;
  const bool found = verifyStartKey(run, side, error);
  // Restored before the result is looked at, so a failed check leaves the options as they were
  // too.
  options.compareGiven = true;
  options.hiveFile = currentFile;
  run.source.hiveRootPath = currentRoot;
  if (!found) return false;
  // Both sides get the same path, but only the side that was checked is marked as existing.
  keys = {.currentPath = side.currentPath,
          .currentExists = currentOnly,
          .baselinePath = side.currentPath,
          .baselineExists = !currentOnly};
  options.baselineWithLogs = !options.readAsStored;
  return true;
}

// Only the baseline half of each mount is filled; the current half stays empty because the live
// registry takes its place.
EvidenceStep findLiveTarget(RunState& run, EvidenceTarget& target, Diagnostic& error) {
  const OptionSet& options = run.options;
  std::vector<EvidenceMount> mounts;
  if (!mountedFrom(run, options.compareFile, true, mounts)) return EvidenceStep::Ended;
  return targetAmong(options, mounts, target, error);
}

// `rest` must not be a view into options.startPath, which is rewritten before `rest` is read.
void pointLiveAtMount(RunState& run, const EvidenceMount& mount, std::u16string_view rest) {
  OptionSet& options = run.options;
  options.compareFile = mount.baseline.file;
  run.baseline.hiveRootPath.clear();
  // The live key's path below its root key: the mount's name below it, then the rest.
  const std::size_t cut = mount.name.find(u'\\');
  // For HKEY_LOCAL_MACHINE\SYSTEM this is "SYSTEM"; with `rest` it becomes, say,
  // "SYSTEM\CurrentControlSet\Services".
  options.startPath = cut == std::u16string::npos ? std::u16string() : mount.name.substr(cut + 1);
  if (!rest.empty()) options.startPath.append(u"\\").append(rest);
  std::u16string_view below;
  // The live path keeps CurrentControlSet; only the baseline is redirected, with "Services" left
  // as its path below ControlSet001. Without a usable number `rest` stays whole.
  if (equalUpcased(mount.name, kSystemMount) && keyBegins(rest, kCurrentControlSet, below) &&
      mount.baseline.currentControlSet && *mount.baseline.currentControlSet <= 999) {
    run.baseline.hiveRootPath = controlSetName(*mount.baseline.currentControlSet);
    rest = below;
  }
  options.baselineBelowRoot = rest;
}
