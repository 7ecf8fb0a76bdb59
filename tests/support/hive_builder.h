#pragma once
// Builds valid regf hive files in memory from a tree description, for tests.
// It also reports where each record landed, so a test can corrupt one chosen field.
// The streaming form (HiveWriter) builds hives too big to describe as one tree first. Both lay
// out the records of support/hive_records.h, whose CellWriter places single records, and faults,
// byte by byte.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hivebuild {

inline constexpr std::uint64_t kDefaultTime = 133'537'212'000'000'000ull;  // 2024-02-29 23:00:00 UTC
inline constexpr std::size_t kBinsStart = 4096;  ///< file offset of the first hive bin
inline constexpr std::size_t kSegmentSize = 16344;  ///< payload of one big-data segment
/// The name written into the root key node (readers show the root by position, not by name).
inline constexpr std::u16string_view kRootName = u"{6f3c1a52-8d4e-4b7a-9c21-5e0d7b3a9f14}";

// Every field has an initializer, so that designated initializers may leave any of them out.
struct Value {
  std::u16string name{};          ///< empty: the default value
  std::uint32_t type = 1;
  std::vector<std::byte> data{};
  bool utf16Name = false;         ///< store the name as UTF-16 even when it would fit Latin-1
};

struct Key {
  std::u16string name{};          ///< ignored for the root
  std::u16string className{};
  std::uint64_t lastWriteTime = kDefaultTime;
  std::vector<Value> values{};
  std::vector<Key> subkeys{};     ///< written in this order unless BuildOptions::sortSubkeys
  bool utf16Name = false;
};

enum class ListKind : std::uint8_t { Li, Lf, Lh };

struct BuildOptions {
  ListKind listKind = ListKind::Lh;
  std::size_t riLeafSize = 0;     ///< > 0: split subkey lists longer than this into an ri of leaves
  std::uint32_t minorVersion = 5;
  bool sortSubkeys = true;        ///< sort lists by upper-cased name as Windows does
  bool recordLayout = true;       ///< false: leave Layout empty (saves time and memory on huge hives)
};

/// Where the records of a built hive are: offsets relative to the first hive bin (as stored in
/// the file; add kBinsStart for a file offset). Keys are named by their path below the root
/// ("" = root, "A\\B"); values by key path, "|" and value name.
struct Layout {
  std::map<std::u16string, std::uint32_t> keyCells;
  std::map<std::u16string, std::uint32_t> subkeyLists;   ///< the key's own list cell (ri or leaf)
  std::map<std::u16string, std::vector<std::uint32_t>> riLeaves;  ///< leaves of a key's ri, in order
  std::map<std::u16string, std::uint32_t> valueLists;
  std::map<std::u16string, std::uint32_t> valueCells;    ///< "path|name"
  std::map<std::u16string, std::uint32_t> dataCells;     ///< "path|name" (not for resident data; db for big data)
  std::map<std::u16string, std::uint32_t> segmentLists;  ///< "path|name" of big data: its segment list
  std::map<std::u16string, std::uint32_t> classCells;
  std::uint32_t securityCell = 0;                        ///< the one sk cell all keys share
};

struct BuiltHive {
  std::vector<std::byte> bytes;
  Layout layout;
};

BuiltHive buildHive(const Key& root, const BuildOptions& options = {});

/// A key of the tree with its name, last-write time and values; the caller adds subkeys and a class.
Key timedKey(std::u16string name, std::uint64_t lastWriteTime, std::vector<Value> values = {});

/// One open key of a HiveWriter (internal bookkeeping, exposed only to stay a plain record).
struct WriterFrame {
  struct Child {
    std::uint32_t cell;
    std::uint32_t hintOrHash;     ///< lf hint or lh hash, by the list kind
    std::u16string sortName;      ///< upper-cased name
  };
  std::u16string name;
  bool compressedName = true;
  std::uint64_t lastWriteTime = kDefaultTime;
  std::uint16_t classBytes = 0;
  std::uint32_t cell = 0;
  std::uint32_t parentCell = 0xFFFFFFFFu;
  std::uint32_t classCell = 0xFFFFFFFFu;
  std::uint32_t maxSubkeyNameBytes = 0;
  std::uint32_t maxSubkeyClassBytes = 0;
  std::uint32_t maxValueNameBytes = 0;
  std::uint32_t maxValueDataBytes = 0;
  std::vector<std::uint32_t> valueCells;
  std::vector<Child> children;
  std::u16string path;            ///< only with recordLayout
};

/// Streaming builder: beginHive, then beginKey (the first call is the root) / addValue / endKey
/// nested as the tree is, then finishHive. Memory stays about the size of the hive itself.
struct HiveWriter {
  BuildOptions options;
  std::vector<std::byte> bytes;   ///< the file so far (base block first, filled in by finishHive)
  std::size_t binEnd = kBinsStart;  ///< file offset where the current bin ends
  std::uint32_t rootCell = 0;
  std::uint32_t keyCount = 0;
  std::vector<WriterFrame> open;
  Layout layout;
};

/// reserveBytes: expected hive size, to avoid regrowing the buffer (0: no estimate).
void beginHive(HiveWriter& writer, const BuildOptions& options = {}, std::size_t reserveBytes = 0);
/// Opens a subkey of the innermost open key (or the root, whose name is ignored).
void beginKey(HiveWriter& writer, std::u16string_view name, std::uint64_t lastWriteTime = kDefaultTime,
              std::u16string_view className = {}, bool utf16Name = false);
/// Adds a value to the innermost open key (before, between or after its subkeys).
void addValue(HiveWriter& writer, std::u16string_view name, std::uint32_t type,
              std::span<const std::byte> data, bool utf16Name = false);
/// Writes the key's lists and key node.
void endKey(HiveWriter& writer);
/// Ends any keys still open, closes the last bin and writes the base block.
BuiltHive finishHive(HiveWriter& writer);

/// Windows' upper-casing of one UTF-16 code unit as used for list order and lh hashes (ASCII,
/// Latin-1, Latin Extended-A, Greek, Cyrillic and full-width Latin; other units unchanged).
char16_t upcase(char16_t unit);
/// The lh hash of a key name: H = 37 * H + unit over the upper-cased UTF-16 code units.
std::uint32_t lhHash(std::u16string_view name);

/// Little-endian patch helpers for corruption tests (offset is a file offset).
void putU16(std::vector<std::byte>& bytes, std::size_t fileOffset, std::uint16_t value);
void putU32(std::vector<std::byte>& bytes, std::size_t fileOffset, std::uint32_t value);
void putU64(std::vector<std::byte>& bytes, std::size_t fileOffset, std::uint64_t value);
std::uint32_t getU32(const std::vector<std::byte>& bytes, std::size_t fileOffset);
/// The file offset of a cell's payload (its first byte after the size field).
inline std::size_t payloadAt(std::uint32_t cellOffset) { return kBinsStart + cellOffset + 4; }
/// Recomputes the base block checksum after a patch of the base block.
void fixChecksum(std::vector<std::byte>& bytes);

/// Value data helpers.
std::vector<std::byte> bytesOf(std::initializer_list<int> values);
std::vector<std::byte> sz(std::u16string_view text);          ///< with terminator
std::vector<std::byte> utf16(std::u16string_view text);       ///< without terminator
std::vector<std::byte> sequenceBytes(std::size_t count);      ///< 00 01 02 ..., wrapping after FF
std::vector<std::byte> multiSz(std::initializer_list<std::u16string_view> items);  ///< with double terminator
std::vector<std::byte> dword(std::uint32_t value);
std::vector<std::byte> dwordBigEndian(std::uint32_t value);
std::vector<std::byte> qword(std::uint64_t value);
/// `size` bytes where byte i is (i * step + 3) mod 256: data whose every offset is told apart
/// (for steps coprime to 256), so a shifted, cut or misjoined copy shows.
std::vector<std::byte> patternBytes(std::size_t size, std::size_t step);

/// Writes the hive to a file (tests that run the real binary).
bool writeFile(const std::string& path, const std::vector<std::byte>& bytes);

}  // namespace hivebuild
