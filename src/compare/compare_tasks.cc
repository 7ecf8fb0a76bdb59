#include "compare/compare_tasks.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

#include "compare/compare_walk.h"
#include "listing/context.h"
#include "platform/thread.h"

struct CompareTask;

struct Segment {
  ListingBytes bytes;  ///< a part composed and not yet taken by the writer
  /// What the task composed after its last part, copied: the composer's buffer is a large one,
  /// which it keeps, and many small segments may wait for an earlier one.
  std::string tail;
  bool closed = false;             ///< its task ended: nothing more comes
  CompareTask* pending = nullptr;  ///< its task, while it waits for a thread
  bool tellBaseline = false;       ///< the damage to tell once `bytes` are written
  bool tellCurrent = false;
};

// A side's key of a level handed on: as the thread that takes it opens it, and its paths.
struct SideStart {
  SharedKey key;
  std::u16string openPath;
  std::u16string fullPath;
};

struct CompareTask {
  bool fromStart = false;  ///< the whole comparison, from the start keys
  LevelKind kind = LevelKind::Pair;
  std::size_t depth = 0;
  std::shared_ptr<const LevelKeys> keys;
  bool leftRange = false;  ///< goes through `left` only
  std::size_t from = 0;    ///< the level's subkeys [from, end)
  std::size_t end = 0;
  bool last = false;
  std::vector<Left> left;
  SideStart base;  ///< the level's key on each side it is on
  SideStart current;
  std::list<Segment>::iterator segment;
};

constexpr std::size_t kBufferedBytes = std::size_t{16} << 20;

// One thread's views of the two hives, its context and its comparison.
struct Worker {
  Worker(CompareContext& main, const ByteEncoding& encoding)
      : listing(threadContext(main.listing, currentView)),
        context{.listing = listing, .baseline = baseView, .form = main.form, .baselinePath = main.baselinePath},
        c{.context = context,
          .options = main.listing.options,
          .base = {.source = baseView, .openPath = {}, .fullPath = {}},
          .current = {.source = currentView, .openPath = {}, .fullPath = {}}} {
    c.rootLength = main.listing.options.rootName.size();
    c.levels.resize(kMaxKeyDepth + 2);
    context.sink.out.encoding = encoding;
    // Most of a thread's changes are copied out when its part ends; a part that fills the buffer
    // goes whole.
    context.sink.out.smallBlocks = true;
  }
  RegistrySource baseView;
  RegistrySource currentView;
  ListingContext listing;
  CompareContext context;
  Compare c;
};

struct CompareTasks {
  CompareTasks(CompareContext& main, const CompareStart& from) : context(main), start(from) {}
  CompareContext& context;
  const CompareStart& start;
  ByteEncoding encoding;
  bool blocks = false;  ///< text: key blocks with empty lines between them
  bool splitAlways = false;
  std::size_t partBytes = 0;
  std::mutex mutex;
  std::condition_variable work;   ///< a task waits for a thread, or everything is done
  std::condition_variable taken;  ///< the writer took a segment's bytes
  std::condition_variable ready;  ///< the first segment has bytes, or ended
  std::list<Segment> segments;    ///< in the walk's order, from the first not yet written
  std::vector<std::unique_ptr<CompareTask>> pending;
  unsigned idle = 0;
  unsigned running = 0;
  std::size_t buffered = 0;  ///< bytes in segments, not yet taken
  bool over = false;
  std::atomic<bool> wanted{false};  ///< a running task should hand part of its walk on
  std::vector<std::unique_ptr<Worker>> workers;
  std::vector<OsThread> threads;
};

namespace {

// Under the lock.
void updateWanted(CompareTasks& t) {
  const bool room = t.buffered < kBufferedBytes;
  const bool wanted = t.splitAlways ? t.pending.size() < 2 : t.idle > t.pending.size();
  t.wanted.store(room && wanted, std::memory_order_relaxed);
}

// Hands the composed bytes to the task's segment, once the writer has taken the part before; with
// `tell`, the writer then tells that side's damage notice after them.
void handToSegment(Compare& c, const CompareSide* tell) {
  CompareTasks& t = *c.tasks;
  ListingBytes& out = c.context.sink.out;
  std::unique_lock lock(t.mutex);
  Segment& segment = *c.segment;
  t.taken.wait(lock, [&] { return segment.bytes.size == 0 && !segment.tellBaseline && !segment.tellCurrent; });
  std::swap(segment.bytes.storage, out.storage);
  segment.bytes.size = out.size;
  t.buffered += out.size;
  out.size = 0;
  if (tell != nullptr) (*tell == CompareSide::Baseline ? segment.tellBaseline : segment.tellCurrent) = true;
  updateWanted(t);
  t.ready.notify_one();
}

void flushPart(Compare& c) {
  ListingBytes& out = c.context.sink.out;
  settleListingBytes(out);
  if (out.size == 0) return;
  handToSegment(c, nullptr);
}

void endTask(Compare& c) {
  CompareTasks& t = *c.tasks;
  ListingBytes& out = c.context.sink.out;
  settleListingBytes(out);
  const std::lock_guard lock(t.mutex);
  Segment& segment = *c.segment;
  segment.tail.assign(out.storage.data(), out.size);
  t.buffered += out.size;
  out.size = 0;
  segment.closed = true;
  --t.running;
  if (t.running == 0 && t.pending.empty()) {
    t.over = true;
    t.work.notify_all();
  }
  updateWanted(t);
  t.ready.notify_one();
}

// Whether a cell opens at the `index`th subkey `name` of the level's key on one side (a probe,
// closed again): the same as the walk's own opening, as the key and the view are the same.
bool probeOpens(Compare& c, CompareSide side, const Level& level, std::u16string_view name, std::uint32_t index) {
  SideWalk& walk = sideOf(c, side);
  const Marks at = side == CompareSide::Baseline ? level.baseAt : level.currentAt;
  const KeyHandle parent = side == CompareSide::Baseline ? level.baseKey : level.currentKey;
  std::u16string& path = c.probePath;
  path.assign(walk.openPath, 0, at.open);
  if (!path.empty()) path.push_back(u'\\');
  path.append(name);
  const std::span<char16_t> buffer = walk.subkeyName.first(walk.subkeyName.capacity);
  SubkeyRecord subkey;
  (void)enumSubkey(walk.source, parent, index, buffer, subkey);
  KeyHandle key;
  if (openKey(walk.source, path, key) != ERROR_SUCCESS) return false;
  closeKey(walk.source, key);
  return true;
}

// What the current subkeys [from, to) of a pair level add to its `left` (the keys that open on
// the current side only, whose baseline error comes there), worked out before the part that holds
// them is cut off from the level's end.
void addLeftOf(Compare& c, Level& level, std::size_t from, std::size_t to) {
  const LevelKeys& keys = *level.keys;
  for (std::size_t i = from; i < to; ++i) {
    if (keys.partner[i] < 0) continue;
    const auto j = static_cast<std::size_t>(keys.partner[i]);
    const bool currentOpen = probeOpens(c, CompareSide::Current, level, keys.currents[i], keys.currentNames.indexes[i]);
    if (currentOpen && !probeOpens(c, CompareSide::Baseline, level, keys.bases[j], keys.baseNames.indexes[j])) {
      level.left.push_back({j, true});
    }
  }
}

std::shared_ptr<const LevelKeys> shareKeys(Level& level) {
  if (!level.shared) {
    auto copy = std::make_shared<LevelKeys>();
    copy->baseNames = level.own.baseNames;
    copy->currentNames = level.own.currentNames;
    copy->baseNames.viewsInto(copy->bases);
    copy->currentNames.viewsInto(copy->currents);
    copy->partner = level.own.partner;
    level.shared = std::move(copy);
  }
  return level.shared;
}

// The level's key of one side, shared for the thread that takes a part of the level.
bool shareSide(Compare& c, CompareSide side, const Level& level, SideStart& out) {
  SideWalk& walk = sideOf(c, side);
  const bool base = side == CompareSide::Baseline;
  if (shareKey(walk.source, base ? level.baseKey : level.currentKey, out.key) != ERROR_SUCCESS) return false;
  const Marks at = base ? level.baseAt : level.currentAt;
  out.openPath.assign(walk.openPath, 0, at.open);
  out.fullPath.assign(walk.fullPath, 0, at.full);
  return true;
}

void handOn(Compare& c, std::unique_ptr<CompareTask> task) {
  CompareTasks& t = *c.tasks;
  const std::lock_guard lock(t.mutex);
  const auto segment = t.segments.emplace(std::next(c.segment));
  segment->bytes.encoding = t.encoding;
  segment->pending = task.get();
  task->segment = segment;
  t.pending.push_back(std::move(task));
  updateWanted(t);
  t.work.notify_one();
}

// Hands on the later half of what is left of the level at `depth`, if anything is; `unstarted`:
// its subkey in hand is not entered yet.
bool splitLevel(Compare& c, std::size_t depth, bool unstarted) {
  Level& level = c.levels[depth];
  const bool pair = level.kind == LevelKind::Pair;
  // Most levels a task is asked about have nothing after the subkey in hand.
  const bool nothingLeft = level.inLeft ? level.leftNext + 1 == level.leftEnd
                                        : level.next + 1 == level.end && !(pair && level.last && !level.left.empty());
  if (nothingLeft) return false;
  auto task = std::make_unique<CompareTask>();
  if ((level.kind != LevelKind::Current && !shareSide(c, CompareSide::Baseline, level, task->base)) ||
      (level.kind != LevelKind::Baseline && !shareSide(c, CompareSide::Current, level, task->current))) {
    return false;
  }
  task->kind = level.kind;
  task->depth = depth;
  if (level.inLeft) {
    const std::size_t rest = level.leftEnd - level.leftNext - 1;
    const std::size_t mid = level.leftNext + 1 + rest / 2;
    task->leftRange = true;
    task->left.assign(level.left.begin() + static_cast<std::ptrdiff_t>(mid),
                      level.left.begin() + static_cast<std::ptrdiff_t>(level.leftEnd));
    level.leftEnd = mid;
  } else {
    const std::size_t rest = level.end - level.next - 1;
    const std::size_t mid = rest == 0 ? level.end : level.next + 1 + rest / 2;
    if (pair && level.last) {
      addLeftOf(c, level, unstarted ? level.next : level.next + 1, mid);
      task->left = std::move(level.left);
      level.left.clear();
    }
    task->last = level.last;
    level.last = false;
    if (rest == 0) {
      sortLeft(task->left);
      task->leftRange = true;
    } else {
      task->from = mid;
      task->end = level.end;
      level.end = mid;
    }
  }
  task->keys = shareKeys(level);
  handOn(c, std::move(task));
  return true;
}

// Opens a side's key of a part handed on, as the thread that handed it had it open.
bool openShared(Compare& c, CompareSide side, SideStart& from, KeyHandle& key) {
  SideWalk& walk = sideOf(c, side);
  walk.openPath = std::move(from.openPath);
  walk.fullPath = std::move(from.fullPath);
  return openSharedKey(walk.source, from.key, key) == ERROR_SUCCESS;
}

// A part of a level handed on: its keys opened again, then the walk from where the part starts.
void runPart(Compare& c, CompareTask& task) {
  KeyHandle baseKey;
  KeyHandle currentKey;
  const bool base = task.kind != LevelKind::Current;
  const bool current = task.kind != LevelKind::Baseline;
  // The keys are open for the thread that handed the part on; so this cannot fail unless memory
  // does.
  if (base && !openShared(c, CompareSide::Baseline, task.base, baseKey)) return;
  if (current && !openShared(c, CompareSide::Current, task.current, currentKey)) {
    if (base) closeKey(c.base.source, baseKey);
    return;
  }
  // The subkeys are enumerated again before each is opened: their names must fit, as they did
  // for the thread that collected them (the shared list answers at once).
  for (const CompareSide side : {CompareSide::Baseline, CompareSide::Current}) {
    if (side == CompareSide::Baseline ? !base : !current) continue;
    SideWalk& walk = sideOf(c, side);
    KeyInfo info;
    if (querySubkeyInfo(walk.source, side == CompareSide::Baseline ? baseKey : currentKey, info) != ERROR_SUCCESS ||
        !walk.subkeyName.reserve(std::uint64_t{info.maxSubkeyNameLength} + 1)) {
      if (base) closeKey(c.base.source, baseKey);
      if (current) closeKey(c.current.source, currentKey);
      return;
    }
  }
  c.rootDepth = task.depth;
  Level& level = c.levels[task.depth];
  level.kind = task.kind;
  level.shared = std::move(task.keys);
  level.keys = level.shared.get();
  level.baseKey = baseKey;
  level.currentKey = currentKey;
  level.baseAt = {c.base.openPath.size(), c.base.fullPath.size()};
  level.currentAt = {c.current.openPath.size(), c.current.fullPath.size()};
  level.left = std::move(task.left);
  if (task.leftRange) {
    level.last = false;
    level.inLeft = true;
    level.leftNext = 0;
    level.leftEnd = level.left.size();
    leftLoop(c, task.depth);
  } else {
    level.inLeft = false;
    level.next = task.from;
    level.end = task.end;
    level.last = task.last;
    if (task.kind == LevelKind::Pair) {
      pairLevelLoop(c, task.depth);
    } else {
      oneLevelLoop(c, task.depth);
    }
  }
  if (base) closeKey(c.base.source, baseKey);
  if (current) closeKey(c.current.source, currentKey);
}

void runTask(Worker& w, CompareTask& task) {
  Compare& c = w.c;
  c.segment = task.segment;
  // Every block is composed with the empty line before it; the writer drops the very first.
  w.listing.blockWritten = c.tasks->blocks;
  c.damageSeen[0] = c.damageSeen[1] = false;  // each task tells its first, the writer the first of all
  if (task.fromStart) {
    c.rootDepth = 0;
    walkFromStart(c, c.tasks->start);
  } else {
    runPart(c, task);
  }
  endTask(c);
}

// The earliest task in the walk's order that waits for a thread (under the lock).
std::unique_ptr<CompareTask> takeEarliest(CompareTasks& t) {
  for (Segment& segment : t.segments) {
    if (segment.pending == nullptr) continue;
    const auto found = std::find_if(t.pending.begin(), t.pending.end(),
                                    [&](const std::unique_ptr<CompareTask>& p) { return p.get() == segment.pending; });
    std::unique_ptr<CompareTask> task = std::move(*found);
    t.pending.erase(found);
    segment.pending = nullptr;
    return task;
  }
  return nullptr;
}

void workLoop(Worker& w) {
  CompareTasks& t = *w.c.tasks;
  std::unique_lock lock(t.mutex);
  while (true) {
    ++t.idle;
    updateWanted(t);
    t.work.wait(lock, [&] { return !t.pending.empty() || t.over; });
    --t.idle;
    if (t.pending.empty()) break;
    std::unique_ptr<CompareTask> task = takeEarliest(t);
    ++t.running;
    updateWanted(t);
    lock.unlock();
    runTask(w, *task);
    task.reset();
    lock.lock();
  }
  t.ready.notify_one();
}

// The writer, on the calling thread: each segment's bytes as they come, in order.
void writeSegments(CompareTasks& t) {
  ListingContext& listing = t.context.listing;
  ListingBytes bytes;
  std::unique_lock lock(t.mutex);
  while (true) {
    t.ready.wait(lock, [&] {
      if (t.segments.empty()) return t.over;
      const Segment& first = t.segments.front();
      return first.bytes.size > 0 || first.closed || first.tellBaseline || first.tellCurrent;
    });
    if (t.segments.empty()) return;
    Segment& first = t.segments.front();
    bytes.encoding = first.bytes.encoding;
    const bool tellBaseline = std::exchange(first.tellBaseline, false);
    const bool tellCurrent = std::exchange(first.tellCurrent, false);
    if (tellBaseline || tellCurrent) {
      // The bytes before the damage, then its notice.
      std::swap(bytes.storage, first.bytes.storage);
      bytes.size = std::exchange(first.bytes.size, 0);
      t.buffered -= bytes.size;
      t.taken.notify_all();
      lock.unlock();
      if (bytes.size > 0) {
        writeListing(listing.writer, bytes, t.blocks && !listing.blockWritten ? lineFeedBytes(bytes.encoding) : 0);
        if (t.blocks) listing.blockWritten = true;
      }
      if (tellBaseline) tellDamage(t.context, CompareSide::Baseline);
      if (tellCurrent) tellDamage(t.context, CompareSide::Current);
      lock.lock();
      updateWanted(t);
      continue;
    }
    if (first.bytes.size > 0) {
      std::swap(bytes.storage, first.bytes.storage);
      bytes.size = first.bytes.size;
      first.bytes.size = 0;
    } else if (!first.tail.empty()) {
      reserveListingBytes(bytes, first.tail.size());
      std::memcpy(bytes.storage.data(), first.tail.data(), first.tail.size());
      bytes.size = first.tail.size();
      first.tail = std::string();
    } else {
      t.segments.pop_front();
      continue;
    }
    t.buffered -= bytes.size;
    updateWanted(t);
    t.taken.notify_all();
    lock.unlock();
    const std::size_t lead = t.blocks && !listing.blockWritten ? lineFeedBytes(bytes.encoding) : 0;
    writeListing(listing.writer, bytes, lead);
    if (t.blocks) listing.blockWritten = true;
    lock.lock();
  }
}

// The part handed on is of the running task's outermost level that has subkeys left.
void maybeSplit(Compare& c, std::size_t depth) {
  if (!c.tasks->wanted.load(std::memory_order_relaxed)) return;
  for (std::size_t d = c.rootDepth; d <= depth; ++d) {
    if (splitLevel(c, d, d == depth)) return;
  }
}

void damageMet(Compare& c, CompareSide side) {
  settleListingBytes(c.context.sink.out);
  handToSegment(c, &side);
}

void partComposed(Compare& c) {
  if (listingBytesHeld(c.context.sink.out) >= c.tasks->partBytes) flushPart(c);
}

// Each thread reads both hives through views of its own, whose caches cost memory; past this many
// threads they save little more time.
constexpr unsigned kMaxThreads = 6;

}  // namespace

// A registry editor file names a removed key's subtree by its topmost written key, which only the
// keys before it tell; "/p" counts the keys in the walk's order.
bool compareOnThreads(CompareContext& compare, const CompareStart& start) {
  ListingContext& listing = compare.listing;
  unsigned count = listing.threads.count;
  if (count == 0) count = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads);
  if (listing.source.kind != SourceKind::Hive || compare.baseline.kind != SourceKind::Hive ||
      !listing.options.includeSubkeys || count < 2 || compare.observe != nullptr ||
      compare.form == CompareForm::RegFile || listing.options.showProgress) {
    return false;
  }
  CompareTasks t(compare, start);
  t.encoding = listingEncodingOf(listing.writer);
  t.blocks = compare.form == CompareForm::Text;
  t.splitAlways = listing.threads.splitAlways;
  t.partBytes = std::max<std::size_t>(listing.threads.partBytes / 4, 1);
  for (unsigned i = 0; i < count; ++i) {
    auto worker = std::make_unique<Worker>(compare, t.encoding);
    worker->c.tasks = &t;
    worker->c.hooks = {.beforeSubkey = maybeSplit, .keyWritten = partComposed, .damageMet = damageMet};
    if (openHiveView(worker->baseView, compare.baseline) != ERROR_SUCCESS ||
        openHiveView(worker->currentView, listing.source) != ERROR_SUCCESS) {
      closeHive(worker->baseView);
      closeHive(worker->currentView);
      break;
    }
    t.workers.push_back(std::move(worker));
  }
  {
    const std::lock_guard lock(t.mutex);
    auto task = std::make_unique<CompareTask>();
    task->fromStart = true;
    const auto segment = t.segments.emplace(t.segments.end());
    segment->bytes.encoding = t.encoding;
    segment->pending = task.get();
    task->segment = segment;
    t.pending.push_back(std::move(task));
  }
  for (const std::unique_ptr<Worker>& worker : t.workers) {
    auto loop = [](void* context) { workLoop(*static_cast<Worker*>(context)); };
    OsThread thread;
    if (startThread(loop, worker.get(), thread) != 0) break;
    t.threads.push_back(thread);
  }
  const bool started = !t.threads.empty();
  if (started) writeSegments(t);
  for (const OsThread thread : t.threads) joinThread(thread);
  for (const std::unique_ptr<Worker>& w : t.workers) {
    closeHive(w->baseView);
    closeHive(w->currentView);
  }
  return started;
}
