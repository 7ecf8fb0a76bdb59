/*
 * Turns the key name from the command line into a root and a start path, then checks that this key
 * exists in the source to be read. parseKeyName works on the text alone and fills the options;
 * verifyStartKey uses the root key and start path it left there, so it has to run second. It sets
 * up run.source as a hive or the live registry, tries to open the start path and lets
 * applyStoredCase respell it as stored.
 */
#include "front/key_name.h"

#include <array>
#include <vector>

#include "front/run_state.h"
#include "text/case_fold.h"

namespace {

struct RootKeyRow {
  std::u16string_view longForm;
  std::u16string_view shortForm;
  std::uintptr_t key;
};

constexpr std::array<RootKeyRow, 5> kRootKeyTable{{
    {u"HKEY_CLASSES_ROOT", u"HKCR", HKEY_CLASSES_ROOT},
    {u"HKEY_CURRENT_USER", u"HKCU", HKEY_CURRENT_USER},
    {u"HKEY_LOCAL_MACHINE", u"HKLM", HKEY_LOCAL_MACHINE},
    {u"HKEY_USERS", u"HKU", HKEY_USERS},
    {u"HKEY_CURRENT_CONFIG", u"HKCC", HKEY_CURRENT_CONFIG},
}};

// Returns false in every case, so a caller can fill the diagnostic and leave in one statement. The
// prefix is copied, so the diagnostic does not depend on the text behind the view.
bool fail(Diagnostic& error, MessageId id, std::u16string_view prefix) {
  error = {id, std::u16string(prefix)};
  return false;
}

}  // namespace

bool parseKeyName(OptionSet& options, Diagnostic& error) {
  const std::u16string_view name = options.keyName;
  if (options.hiveGiven) {
    options.listing.rootName = u"HKEY_HIVE";
    if (name == u"\\") {
      options.startPath.clear();
      return true;
    }
    // Tested before the outer backslashes go: with no doubled one in the name, removing one at
    // each end is enough, and "\A\B\" becomes "A\B".
    if (name.find(u"\\\\") != std::u16string_view::npos) return fail(error, MessageId::InvalidKeyName, name);
    std::u16string_view path = name;
    if (!path.empty() && path.front() == u'\\') path.remove_prefix(1);
    if (!path.empty() && path.back() == u'\\') path.remove_suffix(1);
    options.startPath = path;
    return true;
  }
  for (const RootKeyRow& row : kRootKeyTable) {
    for (std::u16string_view form : {row.longForm, row.shortForm}) {
      if (!startsWithFoldAz(name, form)) continue;
      const std::u16string_view rest = name.substr(form.size());
      // The root has to end at a backslash or at the end of the name: "HKLMX" starts with HKLM but
      // leaves "X".
      if (!rest.empty() && rest.front() != u'\\') return fail(error, MessageId::InvalidRootKey, name);
      // "HKLM\" is refused here, while "HKLM\SOFTWARE\" passes and loses its last backslash below.
      if (rest == u"\\" || rest.find(u"\\\\") != std::u16string_view::npos) {
        return fail(error, MessageId::InvalidKeyName, name);
      }
      std::u16string_view path = rest;
      if (!path.empty()) path.remove_prefix(1);
      if (!path.empty() && path.back() == u'\\') path.remove_suffix(1);
      options.rootKey = row.key;
      options.listing.rootName = row.longForm;
      options.startPath = path;
      return true;
    }
  }
  return fail(error, MessageId::InvalidRootKey, name);
}

// Goes down the path one component at a time. `parent` keeps the typed spelling and opens the key
// whose subkeys are searched, while `result` collects the stored names, or the typed component
// where none matches.
std::u16string applyStoredCase(RunState& run, std::u16string_view path) {
  std::u16string result;
  std::u16string parent;
  std::vector<char16_t> buffer;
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
      // The extra unit keeps the buffer from being empty when the longest name has length 0.
      buffer.assign(static_cast<std::size_t>(info.maxSubkeyNameLength) + 1, u'\0');
      for (std::uint32_t index = 0; index < info.subkeyCount && !matched; ++index) {
        std::uint32_t length = 0;
        if (enumSubkey(run.source, key, index, buffer, length) != ERROR_SUCCESS) continue;
        const std::u16string_view name(buffer.data(), length);
        if (equalFoldAz(name, component)) {
          result.append(name);
          matched = true;
        }
      }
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
    if (openHive(run.source, options.hiveFile) != ERROR_SUCCESS) {
      return fail(error, MessageId::FileOpenFailed, options.hiveFile);
    }
  } else {
    run.source.kind = SourceKind::Live;
    run.source.rootKey = options.rootKey;
    run.source.registryView = options.registryView;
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
  // The hive is open only for this check and is closed whether or not the key was found.
  if (options.hiveGiven) closeHive(run.source);
  if (!found) return fail(error, MessageId::KeyNotFound, options.keyName);
  return true;
}
