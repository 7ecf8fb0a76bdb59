#pragma once
// Records in a damaged hive that only look deleted. The search for deleted records reads the
// hive's tail and every unreadable range of its bins as unused space; but when a bin was damaged,
// live records can lie there, still named by the lists of live keys. A reference to them is a
// damaged reference, not a deletion, so they are not reported as deleted: neither the records the
// live lists name, nor what those records own there (the values in their value lists, the keys
// whose parent they are).
#include "hive/deleted_scan.h"
#include "hive/hive_file.h"

/// Takes out of `records` (found in `hive` by the scan) what the paragraph above describes; leaves
/// them as they are for a hive that is not damaged. Each cell is followed once.
void dropDamagedReferences(const HiveFile& hive, DeletedRecords& records);
