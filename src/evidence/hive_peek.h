#pragma once
// A few lookups into a hive image, enough to tell what the hive is: a key's subkeys, a key by its
// path, a value's data. Strict: anything that cannot be read is simply not found.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hive/byte_cursor.h"
#include "hive/hive_file.h"
#include "hive/key_node.h"
#include "hive/subkey_list.h"

struct HivePeek {
  HiveFile hive;
  KeyNode root;
  CellMarks marks;
};

/// Opens the hive in `image` (which must outlive the peek). False when it is no hive or its root
/// key cannot be read.
[[nodiscard]] bool openPeek(Bytes image, HivePeek& out);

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
