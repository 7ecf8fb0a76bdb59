#pragma once
// The notice of a hive's damage, on standard error after the hive file's name: written once, when
// the opening finds that parts of the hive could not be read, or else as soon as the listing meets
// such a part; a repair that the opening made is told only at the end, when nothing was lost.
#include <string_view>

#include "listing/context.h"
#include "registry/source.h"

struct RunState;
struct HiveNotice;

/// What the opening of the hive `file` found: a loss is told at once, a repair kept for the end.
void tellDamageAtOpen(RunState& run, HiveNotice& notice, std::u16string_view file, HiveDamage damage);

/// A part of the hive `file` could not be read: told, unless it was already.
void tellHiveLoss(RunState& run, HiveNotice& notice, std::u16string_view file);

/// After the listing: the repair found at the opening, when no loss was told.
void tellRepairAtEnd(RunState& run, HiveNotice& notice, std::u16string_view file);

/// Who the listing of one hive tells of a loss it meets (tellHiveLoss).
struct HiveLossTeller {
  RunState* run = nullptr;
  HiveNotice* notice = nullptr;
  std::u16string_view file;
};

/// The listing's way to `teller`, which must outlive the listing.
[[nodiscard]] DamageMet damageMetBy(HiveLossTeller& teller);
