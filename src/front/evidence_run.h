#pragma once
// "/h FOLDER": the key name as a registry path over the hives mounted from the folder. Below a
// mount the run is that of "/h FILE KEY /m MOUNT"; a virtual key (HKLM, HKU, "\") lists its
// mounts one after another.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "front/diagnostic.h"

struct OptionSet;
struct RunState;

struct EvidenceMount {
  std::u16string name;  ///< long form: HKEY_LOCAL_MACHINE\SYSTEM
  std::u16string file;  ///< the hive's path as shown (the folder as typed, then its components)
  std::optional<std::uint32_t> currentControlSet;  ///< SYSTEM: what Select\Current names
};

struct EvidenceTarget {
  bool virtualKey = false;            ///< the key name is HKLM, HKU or "\": every mount below it
  std::vector<EvidenceMount> mounts;  ///< in the order they are listed; one for a key below a mount
  std::u16string rest;                ///< below the one mount: the path inside its hive
};

enum class EvidenceStep : std::uint8_t { Go, Ended, Failed };

/// "\" or a key name below HKLM or HKU, in either form: sets the root and the path. InvalidRootKey
/// for any other root key (there is no current user offline, and HKCR is a merged view),
/// InvalidKeyName for an empty component.
[[nodiscard]] bool parseEvidenceKeyName(OptionSet& options, Diagnostic& error);

/// Searches the folder and finds the mounts the key name reaches. Ended: the search told why
/// nothing is listed; Failed: `error` says it (the key was not found).
[[nodiscard]] EvidenceStep findEvidenceTarget(RunState& run, EvidenceTarget& target, Diagnostic& error);

/// Makes the run that of "/h FILE KEY /m MOUNT" for `mount`, with `rest` the path below it:
/// CurrentControlSet opens the control set its SYSTEM's Select\Current names. False (KeyNotFound)
/// when it names none.
[[nodiscard]] bool pointAtMount(RunState& run, const EvidenceMount& mount, std::u16string_view rest, Diagnostic& error);
