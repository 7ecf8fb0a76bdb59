#pragma once
// Records of the search for deleted records that a live key still names. The search reads the
// hive's tail and every unreadable range of its bins as unused space; but in a damaged hive live
// records can lie there, still named by the lists of live keys. Those found in an unreadable range
// are damaged already (deleted_scan.h); one in the tail that a live list names is too, and so is
// what it owns there (the values in its value list, the keys whose parent it is): a reference to
// it is a damaged reference, not a deletion.
#include "hive/deleted_scan.h"
#include "hive/hive_file.h"

/// Marks as damaged the records of `records` (found in `hive` by the scan) that the paragraph above
/// describes. Walks the live tree only when a record in the tail is not damaged yet; each cell is
/// followed once.
void markDamagedReferences(const HiveFile& hive, DeletedRecords& records);
