#pragma once
// Builds small, valid regf hive files in memory from a tree description, for tests.
// It also reports where each record landed, so a test can corrupt one chosen field.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace hivebuild {

inline constexpr std::uint64_t kDefaultTime = 133'537'212'000'000'000ull;  // 2024-03-01 12:00:00 UTC

struct Value {
  std::u16string name;            ///< empty: the default value
  std::uint32_t type = 1;
  std::vector<std::byte> data;
  bool utf16Name = false;         ///< store the name as UTF-16 even when it would fit Latin-1
};

struct Key {
  std::u16string name;            ///< ignored for the root
  std::u16string className;
  std::uint64_t lastWriteTime = kDefaultTime;
  std::vector<Value> values;
  std::vector<Key> subkeys;       ///< written in this order unless BuildOptions::sortSubkeys
  bool utf16Name = false;
};

enum class ListKind : std::uint8_t { Li, Lf, Lh };

struct BuildOptions {
  ListKind listKind = ListKind::Lh;
  std::size_t riLeafSize = 0;     ///< > 0: split subkey lists longer than this into an ri of leaves
  std::uint32_t minorVersion = 5;
  bool sortSubkeys = true;        ///< sort lists by upper-cased name as Windows does
};

/// Where the records of a built hive are: offsets relative to the first hive bin (as stored in
/// the file; add 4096 for a file offset). Keys are named by their path below the root ("" = root,
/// "A\\B"); values by key path, "|" and value name.
struct Layout {
  std::map<std::u16string, std::uint32_t> keyCells;
  std::map<std::u16string, std::uint32_t> subkeyLists;   ///< the key's own list cell (ri or leaf)
  std::map<std::u16string, std::uint32_t> valueLists;
  std::map<std::u16string, std::uint32_t> valueCells;    ///< "path|name"
  std::map<std::u16string, std::uint32_t> dataCells;     ///< "path|name" (not for resident data)
  std::map<std::u16string, std::uint32_t> classCells;
};

struct BuiltHive {
  std::vector<std::byte> bytes;
  Layout layout;
};

BuiltHive buildHive(const Key& root, const BuildOptions& options = {});

/// Little-endian patch helpers for corruption tests (offset is a file offset).
void putU16(std::vector<std::byte>& bytes, std::size_t fileOffset, std::uint16_t value);
void putU32(std::vector<std::byte>& bytes, std::size_t fileOffset, std::uint32_t value);
/// Recomputes the base block checksum after a patch of the base block.
void fixChecksum(std::vector<std::byte>& bytes);

/// Value data helpers.
std::vector<std::byte> bytesOf(std::initializer_list<int> values);
std::vector<std::byte> sz(std::u16string_view text);          ///< with terminator
std::vector<std::byte> multiSz(std::initializer_list<std::u16string_view> items);  ///< with double terminator
std::vector<std::byte> dword(std::uint32_t value);
std::vector<std::byte> qword(std::uint64_t value);

/// Writes the hive to a file (tests that run the real binary).
bool writeFile(const std::string& path, const std::vector<std::byte>& bytes);

}  // namespace hivebuild
