/*
 * Splits the deleted-record scan into page ranges and runs them side by side, falling back to a
 * single pass when fewer than two pieces are worthwhile. The workers share the hive as const and
 * write to a result of their own, so they need no lock. After the joins the results are appended
 * in page order, and the tail is scanned last.
 */
#include "registry/spread_scan.h"

#include <algorithm>
#include <thread>
#include <vector>

#include "platform/thread.h"

namespace {

constexpr unsigned kMaxPieces = 8;

struct Piece {
  const HiveFile* hive = nullptr;
  std::size_t beginPage = 0;
  std::size_t endPage = 0;
  DeletedRecords found;
  void operator()() { scanDeletedPages(*hive, beginPage, endPage, found); }
};

template <typename T>
void appendAll(std::vector<T>& to, const std::vector<T>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

}  // namespace

void scanDeletedSpread(const HiveFile& hive, DeletedRecords& out, std::size_t piecePages) {
  const std::size_t pages = hive.binOfPage.size();
  const std::size_t cores = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxPieces);
  // With 20000 pages, piecePages 4096 and 8 cores, 20000 / 4096 gives 4 pieces. The inner max
  // prevents division by zero.
  const std::size_t count = std::min(cores, pages / std::max<std::size_t>(piecePages, 1));
  if (count < 2) {
    scanDeletedRecords(hive, out);
    return;
  }
  std::vector<Piece> pieces(count);
  std::size_t begin = 0;
  for (std::size_t i = 0; i < count; ++i) {
    // The max keeps cuts from running backwards: for 10 pages in 4 pieces the nominal cuts are 2,
    // 5 and 7, and if the first lands on 6, the second is sought from 6, not 5.
    const std::size_t end = i + 1 == count ? pages : scanBoundaryFrom(hive, std::max(begin, pages * (i + 1) / count));
    pieces[i].hive = &hive;
    pieces[i].beginPage = begin;
    pieces[i].endPage = end;
    begin = end;
  }
  std::vector<OsThread> threads;
  threads.reserve(count);
  for (std::size_t i = 1; i < count; ++i) {
    OsThread thread;
    if (startThread(pieces[i], thread) != 0) break;  // no thread to give: this one scans the rest
    threads.push_back(thread);
  }
  // Runs the pieces that got no thread. With 4 pieces and a failure at piece 3, two threads exist,
  // so the loop starts at 3.
  for (std::size_t i = threads.size() + 1; i < count; ++i) pieces[i]();
  pieces[0]();
  for (const OsThread thread : threads) joinThread(thread);
  out = std::move(pieces[0].found);
  for (std::size_t i = 1; i < count; ++i) {
    appendAll(out.unused, pieces[i].found.unused);
    appendAll(out.keys, pieces[i].found.keys);
    appendAll(out.values, pieces[i].found.values);
  }
  scanDeletedTail(hive, out);
}
