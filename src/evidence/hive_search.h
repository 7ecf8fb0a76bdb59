#pragma once
// The search of a file tree for hives: every regular file below its top, links never followed,
// is looked at by its first bytes; a hive (a primary regf file) is then read whole once, for its
// digest and its facts, and let go. Files are looked at on several threads.
#include <cstdint>
#include <string>
#include <vector>

#include "evidence/file_tree.h"
#include "evidence/hive_facts.h"
#include "platform/sha256.h"

struct FoundHive {
  std::u16string path;  ///< tree path
  std::uint64_t size = 0;
  Sha256Digest sha256{};  ///< all zero where the search was not asked for it (see searchTree)
  HiveFacts facts;
  std::vector<std::u16string> logs;  ///< tree paths, in replay order
};

struct HiveSearch {
  std::vector<FoundHive> hives;            ///< in path order
  std::vector<std::u16string> unreadable;  ///< tree paths of files and folders that could not be opened, in path order
};

/// Searches `tree` from its top. With `allDigests` false, only the hives that share their size
/// with another get their SHA-256: only they can be byte-identical copies, and a listing needs no
/// more (hashing a large hive costs more than listing part of it).
void searchTree(const FileTree& tree, HiveSearch& out, bool allDigests = true);

/// True when `head` (a file's first bytes) begins a hive's primary file: "regf", and a base block
/// that says it is no log.
[[nodiscard]] bool startsHive(Bytes head);

/// Path order: component by component, code unit by code unit.
[[nodiscard]] bool pathBefore(std::u16string_view a, std::u16string_view b);

/// Looks at the files `paths` of `tree` (in path order) as searchTree does.
void searchFiles(const FileTree& tree, std::vector<std::u16string> paths, HiveSearch& out, bool allDigests = true);

/// True when two hives found hold the same bytes (by size and digest).
[[nodiscard]] inline bool sameContent(const FoundHive& a, const FoundHive& b) {
  return a.size == b.size && a.sha256 == b.sha256;
}
