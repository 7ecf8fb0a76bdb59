/*
 * Finds the hives in a file tree in two stages: one thread walks the folders and collects file
 * paths, then several threads probe those files. searchTree does the walk, sorts the paths and
 * hands them to searchFiles, which gives each path a result slot of the same index. The threads
 * share only a counter that deals out the indexes, so results come out in path order whichever
 * thread finishes first. Digests are taken during the probe, or afterwards and just for hives of
 * equal size when the caller does not want them all.
 */
#include "evidence/hive_search.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <optional>
#include <thread>

#include "hive/base_block.h"
#include "platform/thread.h"

namespace {

// Beyond this many folders deep the tree is not entered: a file system that loops (a bind mount
// of a parent) must not make the search endless.
constexpr std::size_t kMaxDepth = 128;
// Opening and reading the first page of small files is mostly waiting for the OS: a few threads
// keep it busy, more only contend.
constexpr unsigned kMaxSearchThreads = 8;
// A hive is hashed through a buffer of this size: none is held whole.
constexpr std::size_t kHashPiece = std::size_t{1} << 20;

std::u16string joinPath(std::u16string_view folder, std::u16string_view name) {
  // The top folder is the empty path, so its entries get no leading separator.
  if (folder.empty()) return std::u16string(name);
  std::u16string path(folder);
  path.push_back(u'/');
  path.append(name);
  return path;
}

struct Gathered {
  std::vector<std::u16string> files;
  std::vector<std::u16string> unreadable;
};

void gatherFiles(const FileTree& tree, Gathered& out) {
  std::vector<std::pair<std::u16string, std::size_t>> folders{{u"", 0}};
  std::vector<FolderEntry> entries;
  while (!folders.empty()) {
    // Copied, not referenced: pop_back destroys the element, and the pushes below may move the
    // rest.
    const auto [folder, depth] = folders.back();
    folders.pop_back();
    if (listTreeFolder(tree, folder, entries) != 0) {
      out.unreadable.push_back(folder);
      continue;
    }
    for (const FolderEntry& entry : entries) {
      if (entry.kind == EntryKind::File) out.files.push_back(joinPath(folder, entry.name));
      // The top has depth 0. A folder at depth 128 still has its files collected, but its
      // subfolders are dropped without being noted as unreadable.
      if (entry.kind == EntryKind::Folder && depth < kMaxDepth) folders.push_back({joinPath(folder, entry.name), depth + 1});
    }
  }
}

enum class Probe : std::uint8_t { NoHive, Hive, Unreadable };

struct Probed {
  Probe kind = Probe::NoHive;
  FoundHive hive;
};

// The digest of the whole source, read in pieces; false when it cannot be read.
bool hashPieces(const ByteSource& source, Sha256Digest& digest) {
  Sha256 sha;
  if (!beginSha256(sha)) return false;
  bool ok = true;
  std::vector<std::byte> piece(kHashPiece);
  for (std::uint64_t at = 0; ok && at < source.size; at += kHashPiece) {
    std::size_t done = 0;
    ok = readSourceAt(source, at, piece, done) == 0;
    addSha256(sha, Bytes(piece).first(done));
    if (done < piece.size()) break;
  }
  endSha256(sha, digest);
  return ok;
}

// The probe closed its source, so a digest wanted later has to open the file again.
bool digestOf(const FileTree& tree, const std::u16string& path, Sha256Digest& digest) {
  ByteSource source;
  if (!openTreeFile(tree, path, source)) return false;
  const bool ok = hashPieces(source, digest);
  closeByteSource(source);
  return ok;
}

Probed probeFile(const FileTree& tree, const std::u16string& path, bool digest) {
  Probed probed;
  ByteSource source;
  if (!openTreeFile(tree, path, source)) {
    probed.kind = Probe::Unreadable;
    return probed;
  }
  std::array<std::byte, kBaseBlockSize> head{};
  std::size_t done = 0;
  if (readSourceAt(source, 0, head, done) != 0) {
    probed.kind = Probe::Unreadable;
  } else if (startsHive(Bytes(head).first(done))) {
    FoundHive& hive = probed.hive;
    hive.path = path;
    hive.size = source.size;
    // Set whether or not the facts can be read: the result of reading them is ignored.
    probed.kind = Probe::Hive;
    (void)readHiveFacts(source, Bytes(head).first(done), hive.facts);
    // A failed digest turns the hive into an unreadable file, so its logs are not looked up and
    // just its path is reported.
    if (digest && !hashPieces(source, hive.sha256)) probed.kind = Probe::Unreadable;
  }
  closeByteSource(source);
  if (probed.kind == Probe::Hive) probed.hive.logs = findTreeLogs(tree, path);
  return probed;
}

// Run by several threads on one object. fetch_add gives each index to one thread, so writes to
// `results` need no lock, provided it has its full size beforehand and is not resized meanwhile.
struct ProbeWork {
  const FileTree& tree;
  const std::vector<std::u16string>& files;
  std::vector<Probed>& results;
  bool digests = true;
  std::atomic<std::size_t> next{0};
  void operator()() {
    for (std::size_t i = next.fetch_add(1); i < files.size(); i = next.fetch_add(1)) {
      results[i] = probeFile(tree, files[i], digests);
    }
  }
};

}  // namespace

bool startsHive(Bytes head) {
  // The type field is four bytes long, so a shorter head is rejected before anything is indexed.
  if (head.size() < kBaseFileTypeAt + 4) return false;
  return head[0] == std::byte{'r'} && head[1] == std::byte{'e'} && head[2] == std::byte{'g'} &&
         head[3] == std::byte{'f'} && loadU32(head, kBaseFileTypeAt) == kFileTypePrimary;
}

bool pathBefore(std::u16string_view a, std::u16string_view b) {
  // The separator sorts before every other unit, so that a folder's files come before "x.y" beside it.
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char16_t x, char16_t y) {
    // '.' (0x2E) ranks 47 and '/' ranks 0, so "a/z" precedes "a.b". Widening to unsigned keeps
    // 0xFFFF + 1 from wrapping to 0.
    return (x == u'/' ? 0 : static_cast<unsigned>(x) + 1) < (y == u'/' ? 0 : static_cast<unsigned>(y) + 1);
  });
}

void searchTree(const FileTree& tree, HiveSearch& out, bool allDigests) {
  Gathered gathered;
  gatherFiles(tree, gathered);
  std::sort(gathered.files.begin(), gathered.files.end(), pathBefore);
  HiveSearch search;
  searchFiles(tree, std::move(gathered.files), search, allDigests);
  search.unreadable.insert(search.unreadable.end(), gathered.unreadable.begin(), gathered.unreadable.end());
  // Files and folders were each gathered separately, so the joined list needs sorting again.
  std::sort(search.unreadable.begin(), search.unreadable.end(), pathBefore);
  out = std::move(search);
}

void searchFiles(const FileTree& tree, std::vector<std::u16string> paths, HiveSearch& out, bool allDigests) {
  Gathered gathered;
  gathered.files = std::move(paths);
  std::vector<Probed> results(gathered.files.size());
  ProbeWork work{tree, gathered.files, results, allDigests};
  // hardware_concurrency may return 0 when the count is unknown; the clamp makes that 1.
  const unsigned cores = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxSearchThreads);
  std::vector<OsThread> threads;
  // Starts at 1 because the calling thread works too: three files on eight cores start two
  // threads.
  for (unsigned i = 1; i < cores && i < gathered.files.size(); ++i) {
    OsThread thread;
    // Not an error: the threads already running and the caller take the remaining files.
    if (startThread(work, thread) != 0) break;
    threads.push_back(thread);
  }
  work();
  // The threads use `work` and `results`, so all must have ended before the results are read or
  // these locals go away.
  for (OsThread thread : threads) joinThread(thread);
  HiveSearch search;
  for (std::size_t i = 0; i < results.size(); ++i) {
    if (results[i].kind == Probe::Hive) search.hives.push_back(std::move(results[i].hive));
    if (results[i].kind == Probe::Unreadable) search.unreadable.push_back(gathered.files[i]);
  }
  if (!allDigests) {
    // With sizes 8192, 8192 and 12288, the first two hives are hashed and the third keeps its zero
    // digest.
    std::map<std::uint64_t, std::size_t> bySize;
    for (const FoundHive& hive : search.hives) ++bySize[hive.size];
    for (FoundHive& hive : search.hives) {
      if (bySize[hive.size] > 1 && !digestOf(tree, hive.path, hive.sha256)) hive.sha256.fill(std::byte{0xFF});
    }
  }
  out = std::move(search);
}
