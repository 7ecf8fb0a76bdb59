#include "front/evidence_run.h"

#include <algorithm>

#include "front/inventory_run.h"
#include "front/root_keys.h"
#include "front/run_state.h"
#include "text/upcase.h"

namespace {

constexpr std::u16string_view kMachine = u"HKEY_LOCAL_MACHINE";
constexpr std::u16string_view kSystemMount = u"HKEY_LOCAL_MACHINE\\SYSTEM";
constexpr std::u16string_view kCurrentControlSet = u"CurrentControlSet";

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
  if (rest == u"\\" || rest.find(u"\\\\") != std::u16string_view::npos) return fail(error, MessageId::InvalidKeyName, name);
  std::u16string_view path = rest;
  if (!path.empty()) path.remove_prefix(1);
  if (!path.empty() && path.back() == u'\\') path.remove_suffix(1);
  options.listing.rootName = row->longForm;
  options.startPath = path;
  return true;
}

EvidenceStep findEvidenceTarget(RunState& run, EvidenceTarget& target, Diagnostic& error) {
  FileTree tree;
  HiveSearch search;
  std::vector<MountedHive> mounted;
  if (!searchEvidence(run, tree, search, mounted)) return EvidenceStep::Ended;
  std::vector<EvidenceMount> mounts;
  for (std::size_t i = 0; i < mounted.size(); ++i) {
    if (!mounted[i].mounted) continue;
    mounts.push_back({mounted[i].mount, shownTreePath(tree, search.hives[i].path), search.hives[i].facts.currentControlSet});
  }
  std::sort(mounts.begin(), mounts.end(), mountBefore);
  const OptionSet& options = run.options;
  std::u16string key = options.listing.rootName;
  if (!options.startPath.empty()) key.append(u"\\").append(options.startPath);
  EvidenceTarget found;
  for (const EvidenceMount& mount : mounts) {
    std::u16string_view rest;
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
    if (key.empty() || keyBegins(mount.name, key, rest)) found.mounts.push_back(mount);
  }
  target = std::move(found);
  return EvidenceStep::Go;
}

bool pointAtMount(RunState& run, const EvidenceMount& mount, std::u16string_view rest, Diagnostic& error) {
  OptionSet& options = run.options;
  options.hiveFile = mount.file;
  options.rootShownGiven = true;
  options.rootShownAs = mount.name;
  run.source.hiveRootPath.clear();
  std::u16string_view below;
  if (equalUpcased(mount.name, kSystemMount) && keyBegins(rest, kCurrentControlSet, below)) {
    if (!mount.currentControlSet || *mount.currentControlSet > 999) return fail(error, MessageId::KeyNotFound, options.keyName);
    // Shown as Windows shows it; opened as the control set it names.
    std::u16string controlSet = u"ControlSet000";
    for (std::uint32_t n = *mount.currentControlSet, at = 12; n != 0; n /= 10, --at) {
      controlSet[at] = static_cast<char16_t>(u'0' + n % 10);
    }
    options.rootShownAs.append(u"\\").append(kCurrentControlSet);
    run.source.hiveRootPath = controlSet;
    rest = below;
  }
  options.listing.rootName = options.rootShownAs;
  options.startPath = rest;
  return true;
}
