#include "front/start_key.h"

#include "front/hive_notice.h"
#include "front/root_keys.h"
#include "front/run_state.h"
#include "disk/container_notes.h"
#include "listing/enumerate.h"
#include "platform/file.h"
#include "platform/thread.h"
#include "text/upcase.h"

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
        // The fold the key-name lookup uses, so that the shown name is the key that opened.
        matched = equalUpcased(subkey.name, component);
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

// A hive file opened for the start key's check, and what its logs did, told apart from the
// opening: the comparison's two hives are read at the same time, their reports told in turn.
struct HiveOpening {
  RegistrySource& source;
  const std::u16string& file;
  bool withLogs = false;
  HiveOpenReport report{};
  std::uint32_t status = ERROR_SUCCESS;
  void operator()() {
    source.kind = SourceKind::Hive;
    status = openHive(source, file, withLogs, report);
  }
};

// Tells what opening the hive did, at this first opening, before anything else about the hive.
std::uint32_t tellOpening(RunState& run, const HiveOpening& opening) {
  for (const std::u16string& log : opening.report.appliedLogs) {
    reportError(run.writer, run.options.language, log, MessageId::TransactionLogApplied);
  }
  if (opening.report.dirty && opening.report.appliedLogs.empty()) {
    reportError(run.writer, run.options.language, opening.file, MessageId::HiveDirtyNoLog);
  }
  // A hive read from inside a container whose tables were damaged in parts it did not need.
  ContainerNotes container;
  if (opening.status == ERROR_SUCCESS && !pathExists(opening.file) && containerNotesFor(opening.file, container) &&
      container.damaged) {
    reportError(run.writer, run.options.language, container.container, MessageId::ContainerDamaged);
  }
  if (opening.status == ERROR_SUCCESS) {
    HiveNotice& notice = &opening.source == &run.baseline ? run.baselineNotice : run.sourceNotice;
    tellDamageAtOpen(run, notice, opening.file, hiveDamageAtOpen(opening.source));
  }
  return opening.status;
}

// Reading a big hive is mostly the OS filling fresh memory with the file: a second thread reads
// the baseline meanwhile. Without one, it is read after the current hive, as `join` finds.
struct BaselineRead {
  HiveOpening opening;
  OsThread thread{};
  bool started = false;
  void start() { started = startThread(opening, thread) == 0; }
  void join() {
    if (started) {
      joinThread(thread);
      started = false;
    } else {
      opening();
    }
  }
};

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

bool verifyStartKey(RunState& run, StartKeys& keys, Diagnostic& error) {
  OptionSet& options = run.options;
  // The "/h" file itself as the baseline is that file as stored: read once, and where no log
  // changes the current either, the baseline is the same image, told and checked as its own.
  const bool sameHive = options.compareGiven && options.hiveGiven && sameFile(options.compareFile, options.hiveFile);
  if (options.compareGiven) options.baselineWithLogs = !options.readAsStored && !sameHive;
  options.baselineSharesCurrent = false;
  BaselineRead baseline{.opening = {.source = run.baseline, .file = options.compareFile,
                                    .withLogs = options.baselineWithLogs}};
  if (options.compareGiven && !sameHive) baseline.start();
  if (options.hiveGiven) {
    HiveOpening current{.source = run.source, .file = options.hiveFile, .withLogs = !options.readAsStored};
    current();
    if (tellOpening(run, current) != ERROR_SUCCESS) {
      if (options.compareGiven && !sameHive) {
        baseline.join();
        closeHive(run.baseline);
      }
      return fail(error, MessageId::FileOpenFailed, options.hiveFile);
    }
    options.baselineSharesCurrent = sameHive && !current.report.dirty && current.report.appliedLogs.empty();
  } else {
    run.source.kind = SourceKind::Live;
  }
  StartKeys found;
  found.currentPath = options.startPath;
  found.currentExists = findStartKey(run.source, found.currentPath);
  if (options.baselineSharesCurrent) {
    tellDamageAtOpen(run, run.baselineNotice, options.compareFile, hiveDamageAtOpen(run.source));
    found.baselinePath = found.currentPath;
    found.baselineExists = found.currentExists;
    closeHive(run.source);
    if (!found.currentExists) return fail(error, MessageId::KeyNotFound, options.keyName);
    keys = std::move(found);
    return true;
  }
  if (options.hiveGiven) closeHive(run.source);
  if (options.compareGiven && !sourceExists(run.source)) {
    // Without a live registry there is nothing to compare the baseline with: it is still checked
    // as a hive file, but nothing of what its opening did is told, and the run ends as it would
    // without "/c", the key not found.
    baseline.join();
    closeHive(run.baseline);
    if (baseline.opening.status != ERROR_SUCCESS) return fail(error, MessageId::FileOpenFailed, options.compareFile);
  } else if (options.compareGiven) {
    // The baseline: the same path in the other hive, or its root standing for the live key. The
    // start key must be on one side at least.
    baseline.join();
    if (tellOpening(run, baseline.opening) != ERROR_SUCCESS) {
      return fail(error, MessageId::FileOpenFailed, options.compareFile);
    }
    found.baselinePath = options.hiveGiven ? found.currentPath : options.baselineBelowRoot;
    found.baselineExists = findStartKey(run.baseline, found.baselinePath);
    closeHive(run.baseline);
  }
  if (!found.currentExists && !found.baselineExists) return fail(error, MessageId::KeyNotFound, options.keyName);
  keys = std::move(found);
  return true;
}
