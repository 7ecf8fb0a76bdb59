#pragma once
// The hives of a made-up Windows machine, one of each role, for the evidence-folder tests: the
// tests arrange copies of them into triage trees (standard layouts, flat folders, two machines).
// Committed under tests/fixtures/evidence/ as the other fixtures are.
#include <string>
#include <string_view>
#include <vector>

#include "support/fixture_hives.h"

namespace hivebuild {

/// The SIDs of the machine's two users, Alice and élodie (whose ProfileList entry is "ÉLODIE").
inline constexpr std::u16string_view kAliceSid = u"S-1-5-21-1111-2222-3333-1001";
inline constexpr std::u16string_view kElodieSid = u"S-1-5-21-1111-2222-3333-1002";
/// The SID a user hive of another machine holds among its keys (no SOFTWARE names it).
inline constexpr std::u16string_view kCarolSid = u"S-1-5-21-4444-5555-6666-1003";

/// "evidence/NAME.hiv" for every role, and a second SYSTEM and SOFTWARE of another machine.
std::vector<FixtureHive> evidenceHives();

/// Writes `loadedFrom` (its last 31 characters) into the base block's file name field and
/// recomputes the checksum.
void setLoadedFrom(std::vector<std::byte>& hive, std::u16string_view loadedFrom);

}  // namespace hivebuild
