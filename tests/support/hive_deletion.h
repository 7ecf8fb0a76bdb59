#pragma once
// Deletes keys and values from a built hive the way Windows does: the records' cells are marked
// free (size made positive) and merged with free neighbours in their bin, the parent's list loses
// the entry (later entries move down, the count drops), and the bytes stay where they were.
// Also the two ways space is reused afterwards: a former cell handed out again, and an allocated
// cell handed out larger than its record, over remnants.
#include <cstdint>
#include <string_view>

#include "support/hive_builder.h"

namespace hivebuild {

/// Deletes the key at `path` (not the root) and, first and deepest first, every key below it: its
/// value data, values, value list, class, subkey list and key node.
void deleteKey(BuiltHive& hive, std::u16string_view path);

/// Deletes the value `name` of the key at `keyPath`: its data and value key, and its entry in the
/// value list, whose unused tail then still names the value that was last. The list is freed when
/// it empties.
void deleteValue(BuiltHive& hive, std::u16string_view keyPath, std::u16string_view name);

/// Frees one cell and merges it with free neighbours in its bin (the merged cells' own size fields
/// stay in place, as remnants).
void freeCell(std::vector<std::byte>& bytes, std::uint32_t cell);

/// Hands the former cell at `cell` (inside a free cell) out again as a cell of `size` bytes,
/// splitting the free cell around it, and overwrites its payload with `fill`.
void reuseCell(std::vector<std::byte>& bytes, std::uint32_t cell, std::uint32_t size, std::byte fill);

/// The size of the cell at `cell` (whether allocated or free).
std::uint32_t cellSizeAt(const std::vector<std::byte>& bytes, std::uint32_t cell);

/// Appends a cell holding `payload` at the end of the file, allocated, as a hive that later shrank
/// leaves its records behind when its file is not cut back; returns the cell's hive offset (file
/// offset - 4096, as if the bins went on). The file must end on an 8-byte boundary.
std::uint32_t appendTailCell(std::vector<std::byte>& bytes, const std::vector<std::byte>& payload);

/// Grows the allocated cell at `cell` over the free cell that follows it, as when a free cell is
/// handed out whole for a smaller record: whatever that free cell held is now the cell's tail.
void growOverNextCell(std::vector<std::byte>& bytes, std::uint32_t cell);

}  // namespace hivebuild
