#pragma once
// The checks a record found in unused space must pass, beyond those the reader makes of a live
// record, before it is reported as deleted. Unused space holds whatever was there before, so a
// pair of signature letters proves little: each check below turns down bytes that no record
// Windows wrote could have, and the reason for each is given where it is made.
#include "hive/hive_file.h"
#include "hive/key_node.h"
#include "hive/value_key.h"

/// True when a key node read from unused space looks like one Windows wrote.
[[nodiscard]] bool plausibleDeletedKey(const HiveFile& hive, std::uint32_t cell, const KeyNode& key);

/// True when a value key read from unused space looks like one Windows wrote.
[[nodiscard]] bool plausibleDeletedValue(const HiveFile& hive, const ValueKey& value);
