#pragma once
// LZNT1, the compression of NTFS compressed files: a compression unit is a row of chunks, each
// with a 2-byte header (bits 0-11: the chunk's stored size less 3, bit 15: compressed) that
// stands for 4096 bytes; a compressed chunk is groups of a flag byte and eight tokens, each a
// literal byte or a 2-byte back reference whose split between distance and length depends on how
// far into the chunk it lies.
#include <cstddef>
#include <span>

#include "disk/disk_status.h"
#include "disk/le_bytes.h"

/// Decompresses `in` into `out`, which is zeroed first and filled chunk by chunk up to its size;
/// a chunk that decompresses short leaves zeros up to the next 4096 bytes. Damaged when a chunk
/// does not fit `in` or a reference points before the chunk's start; what was written until then
/// stays.
[[nodiscard]] DiskStatus decompressLznt1(DiskBytes in, std::span<std::byte> out);
