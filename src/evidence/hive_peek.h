#pragma once
// A few lookups into a hive file, enough to tell what the hive is: a key's subkeys, a key by its
// path, a value's data. Each cell is read from the file when a lookup needs it, so that telling a
// large hive's role reads a few pages of it, not all of it. Strict and bounded: a cell that does
// not look allocated and whole is not found, and a hostile file can make no lookup long.
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "disk/byte_source.h"
#include "hive/byte_cursor.h"
#include "hive/key_node.h"

struct HivePeek {
  const ByteSource* source = nullptr;
  KeyNode root;
  std::deque<std::vector<std::byte>> cells;  ///< every payload read: key nodes name their names there
  std::size_t budget = 0;                    ///< cells still to be read
};

/// Opens the hive in `source` (which must outlive the peek) whose base block is `head`. False when
/// its root key cannot be read.
[[nodiscard]] bool openPeek(const ByteSource& source, Bytes head, HivePeek& out);

/// The readable subkeys of `key`, in list order; empty when its list cannot be read.
std::vector<KeyNode> peekSubkeys(HivePeek& peek, const KeyNode& key);

/// The key at `path` ("A\\B", case ignored as the registry ignores it) below `from`. False when
/// it is not there.
[[nodiscard]] bool peekKey(HivePeek& peek, const KeyNode& from, std::u16string_view path, KeyNode& out);

/// The data of the value `name` of `key`, at most 64 KiB of it, with its type. False when the key
/// has no such value or its data cannot be read.
[[nodiscard]] bool peekValue(HivePeek& peek, const KeyNode& key, std::u16string_view name, std::uint32_t& type,
                             std::vector<std::byte>& data);

/// A value read as text: the UTF-16 units of `data` up to the first null.
std::u16string textOfData(const std::vector<std::byte>& data);

/// The key's name.
std::u16string nameOf(const KeyNode& key);
