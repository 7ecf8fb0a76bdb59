#pragma once
// The key-name argument: root key, display name and start path, and the proof that the key exists.
#include <string>
#include <string_view>

#include "front/diagnostic.h"

struct RunState;
struct RegistrySource;

/// The start key on each side, as its check found it: the path in the case the registry stores,
/// and whether the key is there.
struct StartKeys {
  std::u16string currentPath;
  bool currentExists = true;
  std::u16string baselinePath;  ///< "/c" only
  bool baselineExists = false;
};

/// Sets the source's root key, rootName and startPath from keyName; false with InvalidRootKey or
/// InvalidKeyName.
[[nodiscard]] bool parseKeyName(RunState& run, Diagnostic& error);

/// Opens the hive (with "/h") and the start key, and with "/c" the baseline hive and its start key
/// too, and gives both in `keys`. False with FileOpenFailed or KeyNotFound (`keys` untouched); the
/// hives are closed again in every case.
[[nodiscard]] bool verifyStartKey(RunState& run, StartKeys& keys, Diagnostic& error);

/// `path` with each component in the case the registry stores (components that cannot be
/// matched stay as typed). The source must be open.
std::u16string applyStoredCase(RegistrySource& source, std::u16string_view path);
