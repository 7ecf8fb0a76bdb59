#include "front/start_key.h"

#include "front/root_keys.h"
#include "front/run_state.h"
#include "listing/enumerate.h"
#include "platform/file.h"
#include "text/case_fold.h"

namespace {

bool fail(Diagnostic& error, MessageId id, std::u16string_view prefix) {
  error = {id, std::u16string(prefix)};
  return false;
}

}  // namespace

bool parseKeyName(RunState& run, Diagnostic& error) {
  OptionSet& options = run.options;
  const std::u16string_view name = options.keyName;
  if (options.hiveGiven) {
    options.listing.rootName = options.rootShownGiven ? options.rootShownAs : u"HKEY_HIVE";
    if (name == u"\\") {
      options.startPath.clear();
      return true;
    }
    if (name.find(u"\\\\") != std::u16string_view::npos) return fail(error, MessageId::InvalidKeyName, name);
    std::u16string_view path = name;
    if (!path.empty() && path.front() == u'\\') path.remove_prefix(1);
    if (!path.empty() && path.back() == u'\\') path.remove_suffix(1);
    options.startPath = path;
    return true;
  }
  std::u16string_view rest;
  const RootKeyRow* row = matchRootKey(name, rest);
  if (row == nullptr) return fail(error, MessageId::InvalidRootKey, name);
  if (rest == u"\\" || rest.find(u"\\\\") != std::u16string_view::npos) {
    return fail(error, MessageId::InvalidKeyName, name);
  }
  std::u16string_view path = rest;
  if (!path.empty()) path.remove_prefix(1);
  if (!path.empty() && path.back() == u'\\') path.remove_suffix(1);
  run.source.rootKey = row->key;
  options.listing.rootName = row->longForm;
  options.startPath = path;
  return true;
}

std::u16string applyStoredCase(RegistrySource& source, std::u16string_view path) {
  std::u16string result;
  std::u16string parent;
  GrowBuffer<char16_t> names;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t end = path.find(u'\\', pos);
    if (end == std::u16string_view::npos) end = path.size();
    const std::u16string_view component = path.substr(pos, end - pos);
    if (!result.empty()) result.push_back(u'\\');
    bool matched = false;
    KeyHandle key;
    if (openKey(source, parent, key) == ERROR_SUCCESS) {
      KeyInfo info;
      (void)querySubkeyInfo(source, key, info);
      (void)forEachSubkey(source, key, info, names, [&](std::uint32_t, const SubkeyRecord& subkey) {
        matched = equalFoldAz(subkey.name, component);
        if (matched) result.append(subkey.name);
        return !matched;
      });
      closeKey(source, key);
    }
    if (!matched) result.append(component);  // keeps a path that still names the start key
    if (!parent.empty()) parent.push_back(u'\\');
    parent.append(component);
    pos = end + 1;
  }
  return result;
}

namespace {

// Opens a hive file for the start key's check; what its logs did is told here, at this first
// opening, before anything else about the hive.
std::uint32_t openHiveTold(RunState& run, RegistrySource& source, const std::u16string& file, bool withLogs) {
  source.kind = SourceKind::Hive;
  HiveOpenReport report;
  const std::uint32_t status = openHive(source, file, withLogs, report);
  for (const std::u16string& log : report.appliedLogs) {
    reportError(run.writer, run.options.language, log, MessageId::TransactionLogApplied);
  }
  if (report.dirty && report.appliedLogs.empty()) {
    reportError(run.writer, run.options.language, file, MessageId::HiveDirtyNoLog);
  }
  if (status == ERROR_SUCCESS && hiveDamaged(source)) {
    reportError(run.writer, run.options.language, file, MessageId::HiveDamaged);
  }
  return status;
}

// The start key on the open `source` at `path`, which becomes its stored case when it exists.
bool findStartKey(RegistrySource& source, std::u16string& path) {
  // Without a live registry even a root key alone names nothing that can be listed.
  if (!sourceExists(source)) return false;
  if (path.empty()) return true;
  KeyHandle key;
  if (openKey(source, path, key) != ERROR_SUCCESS) return false;
  closeKey(source, key);
  path = applyStoredCase(source, path);
  return true;
}

}  // namespace

bool verifyStartKey(RunState& run, Diagnostic& error) {
  OptionSet& options = run.options;
  if (options.hiveGiven) {
    if (openHiveTold(run, run.source, options.hiveFile, !options.readAsStored) != ERROR_SUCCESS) {
      return fail(error, MessageId::FileOpenFailed, options.hiveFile);
    }
  } else {
    run.source.kind = SourceKind::Live;
  }
  bool found = findStartKey(run.source, options.startPath);
  if (options.hiveGiven) closeHive(run.source);
  if (options.compareGiven) {
    // The baseline: the same path in the other hive, or its root standing for the live key. The
    // start key must be on one side at least; where the live registry is missing, on that one.
    options.currentStartExists = found;
    options.baselineWithLogs =
        !options.readAsStored && !(options.hiveGiven && sameFile(options.compareFile, options.hiveFile));
    if (openHiveTold(run, run.baseline, options.compareFile, options.baselineWithLogs) != ERROR_SUCCESS) {
      return fail(error, MessageId::FileOpenFailed, options.compareFile);
    }
    options.baselineStartPath = options.hiveGiven ? options.startPath : std::u16string();
    options.baselineStartExists = findStartKey(run.baseline, options.baselineStartPath);
    closeHive(run.baseline);
    if (options.hiveGiven || sourceExists(run.source)) found = found || options.baselineStartExists;
  }
  if (!found) return fail(error, MessageId::KeyNotFound, options.keyName);
  return true;
}
