#pragma once
// The deleted-record scan of a big hive shared among the cores: it is one pass over every bin
// before the listing can start, as long as the walk of a listing that is itself shared. The bins
// are cut into pieces where bins start, each piece is scanned on a thread of its own (this one
// included), and the pieces' records are put back in file order, so that what is found is exactly
// what one pass finds.
#include <cstddef>

#include "hive/deleted_scan.h"
#include "hive/hive_file.h"

/// A piece smaller than this many pages costs about as much to hand to a thread as to scan.
inline constexpr std::size_t kSpreadPiecePages = (std::size_t{16} << 20) / kBinAlignment;

/// scanDeletedRecords, with the bins shared among threads (at most one per core, and 8) in pieces
/// of at least `piecePages`.
void scanDeletedSpread(const HiveFile& hive, DeletedRecords& out, std::size_t piecePages = kSpreadPiecePages);
