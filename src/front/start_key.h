#pragma once
// The key-name argument: root key, display name and start path, and the proof that the key exists.
#include <string>
#include <string_view>

#include "front/diagnostic.h"

struct RunState;
struct RegistrySource;

/// Sets the source's root key, rootName and startPath from keyName; false with InvalidRootKey or
/// InvalidKeyName.
[[nodiscard]] bool parseKeyName(RunState& run, Diagnostic& error);

/// Opens the hive (with "/h") and the start key, and rewrites startPath in its stored case; with
/// "/c" the baseline hive and its start key too. False with FileOpenFailed or KeyNotFound; the
/// hives are closed again in every case.
[[nodiscard]] bool verifyStartKey(RunState& run, Diagnostic& error);

/// `path` with each component in the case the registry stores (components that cannot be
/// matched stay as typed). The source must be open.
std::u16string applyStoredCase(RegistrySource& source, std::u16string_view path);
