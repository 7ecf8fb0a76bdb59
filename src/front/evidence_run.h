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
struct StartKeys;

/// One side's hive at a mount.
struct MountSide {
  std::u16string file;  ///< the hive's path as shown (the folder as typed, then its components); empty: none
  std::optional<std::uint32_t> currentControlSet;  ///< SYSTEM: what Select\Current names
};

struct EvidenceMount {
  std::u16string name;  ///< long form: HKEY_LOCAL_MACHINE\SYSTEM
  MountSide current;    ///< the "/h" folder's
  MountSide baseline;   ///< "/c" between two folders: the baseline folder's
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

/// Makes the run that of "/h FILE KEY /m MOUNT" for `mount` (with "/c", "/h FILE /c BASE"),
/// with `rest` the path below it: CurrentControlSet opens the control set that each side's SYSTEM
/// names in Select\Current; a side that names none has no such key. False (KeyNotFound) when
/// neither side has it.
[[nodiscard]] bool pointAtMount(RunState& run, const EvidenceMount& mount, std::u16string_view rest, Diagnostic& error);

/// "/c FOLDER" without "/h": the live registry against the folder's mounts. Searches the folder
/// and finds the mounts the live key name reaches: Failed (KeyNotFound) for a key below none.
[[nodiscard]] EvidenceStep findLiveTarget(RunState& run, EvidenceTarget& target, Diagnostic& error);

/// Makes the run that of "/c FILE KEY" for the live key at `mount` and `rest` below it, against
/// the hive the folder mounts there (its CurrentControlSet the control set its SYSTEM names).
void pointLiveAtMount(RunState& run, const EvidenceMount& mount, std::u16string_view rest);

/// The start key's check for the mount the run points at: verifyStartKey, or with "/c" and a mount
/// on one side only, that side's check alone, the other side having nothing there.
[[nodiscard]] bool verifyEvidenceSides(RunState& run, StartKeys& keys, Diagnostic& error);
