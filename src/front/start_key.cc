#include "front/start_key.h"

#include "front/root_keys.h"
#include "front/run_state.h"
#include "listing/enumerate.h"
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

std::u16string applyStoredCase(RunState& run, std::u16string_view path) {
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
    if (openKey(run.source, parent, key) == ERROR_SUCCESS) {
      KeyInfo info;
      (void)querySubkeyInfo(run.source, key, info);
      (void)forEachSubkey(run.source, key, info, names, [&](std::uint32_t, const SubkeyRecord& subkey) {
        matched = equalFoldAz(subkey.name, component);
        if (matched) result.append(subkey.name);
        return !matched;
      });
      closeKey(run.source, key);
    }
    if (!matched) result.append(component);  // keeps a path that still names the start key
    if (!parent.empty()) parent.push_back(u'\\');
    parent.append(component);
    pos = end + 1;
  }
  return result;
}

bool verifyStartKey(RunState& run, Diagnostic& error) {
  OptionSet& options = run.options;
  if (options.hiveGiven) {
    run.source.kind = SourceKind::Hive;
    HiveOpenReport report;
    const std::uint32_t status = openHive(run.source, options.hiveFile, !options.readAsStored, report);
    // Told once, at this first opening, before anything else about the hive.
    for (const std::u16string& log : report.appliedLogs) {
      reportError(run.writer, options.language, log, MessageId::TransactionLogApplied);
    }
    if (report.dirty && report.appliedLogs.empty()) {
      reportError(run.writer, options.language, options.hiveFile, MessageId::HiveDirtyNoLog);
    }
    if (status != ERROR_SUCCESS) return fail(error, MessageId::FileOpenFailed, options.hiveFile);
    if (hiveDamaged(run.source)) reportError(run.writer, options.language, options.hiveFile, MessageId::HiveDamaged);
  } else {
    run.source.kind = SourceKind::Live;
  }
  // Without a live registry even a root key alone names nothing that can be listed.
  bool found = sourceExists(run.source);
  if (found && !options.startPath.empty()) {
    KeyHandle key;
    if (openKey(run.source, options.startPath, key) == ERROR_SUCCESS) {
      closeKey(run.source, key);
      options.startPath = applyStoredCase(run, options.startPath);
    } else {
      found = false;
    }
  }
  if (options.hiveGiven) closeHive(run.source);
  if (!found) return fail(error, MessageId::KeyNotFound, options.keyName);
  return true;
}
