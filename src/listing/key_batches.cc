#include "listing/key_batches.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "listing/context.h"
#include "listing/filters.h"
#include "listing/key_lines.h"
#include "output/writer.h"
#include "platform/thread.h"

namespace {

constexpr std::size_t kBatchTextUnits = 1u << 19;
constexpr std::size_t kBatchPathUnits = 1u << 16;
constexpr unsigned kMaxThreads = 8;

struct KeyJob {
  KeyLocation location;
  std::size_t pathEnd = 0;  ///< where the key's full path ends in the batch's `paths`
  bool openFailed = false;  ///< only its "Error:" line
};

enum class BatchState : std::uint8_t {
  Free,     ///< the walk's: empty, or being filled
  Queued,   ///< waiting for a thread
  Running,  ///< a thread is composing it
  Done,     ///< composed, waiting to be written
};

struct KeyBatch {
  std::u16string paths;  ///< the keys' full paths, back to back
  std::vector<KeyJob> jobs;
  std::uint64_t weight = 0;
  std::size_t nextJob = 0;  ///< the first key not yet composed
  BatchState state = BatchState::Free;
  // What composing made: the listing lines, each ending in a line feed, or "/j" bytes.
  std::u16string text;
  std::string bytes;
  bool hasBlock = false;  ///< normal mode: it starts with a key block or an error line
  // Where the writer takes the lines as bytes, they are converted on the composing thread instead,
  // and `text` stays empty: `lineBytes` holds a line feed (the empty line that goes before the
  // first block when a block was written before it) up to `lineFeedEnd`, then the lines up to
  // `bytesEnd`.
  bool converted = false;
  ByteBuffer lineBytes;
  std::size_t lineFeedEnd = 0;
  std::size_t bytesEnd = 0;
};

// One composing thread's own reader, writer and buffers.
struct Composer {
  Composer(ListingContext& run, RegistrySource* view, ListingBytes converting)
      : source(view != nullptr ? *view : run.source),
        convertTo(converting),
        context{.options = run.options,
                .source = source,
                .writer = writer,
                .localOffset = run.localOffset,
                .progress = {},
                .blockWritten = false,
                .threads = run.threads},
        lines(context) {
    writer.sink = SinkKind::Collect;
    // Converted lines stay in this buffer: room for a whole part, and more for a large last key,
    // keeps it from growing (the pages of each grown buffer would be faulted in again).
    writer.pending.reserve(converting != ListingBytes::None ? run.threads.partBytes / sizeof(char16_t)
                                                            : kBatchTextUnits);
    lines.rootLength = run.options.rootName.size();
    lines.composeInPlace = true;
  }
  RegistrySource& source;
  KeyBatches* batches = nullptr;  ///< set for a thread of its own
  ListingBytes convertTo;
  OutputWriter writer;
  ListingContext context;
  KeyComposer lines;
};

}  // namespace

struct KeyBatches {
  explicit KeyBatches(ListingContext& state) : run(state) {}
  ListingContext& run;
  unsigned threadCount = 1;  ///< the walk's own included
  ListingBytes convertTo = ListingBytes::None;
  std::vector<KeyBatch> ring;
  std::size_t oldest = 0;  ///< the next batch to write
  std::size_t handed = 0;  ///< batches from `oldest` on that are queued, running or done
  std::vector<RegistrySource> views;  ///< one per thread but the walk's
  std::vector<std::unique_ptr<Composer>> composers;  ///< [0]: the walk's thread's
  std::vector<OsThread> threads;
  std::mutex mutex;
  std::condition_variable queued;  ///< a batch was queued, or the threads are to stop
  std::condition_variable done;    ///< a batch was composed
  bool started = false;  ///< the threads were started (or could not be)
  bool stop = false;
};

namespace {

void compose(Composer& c, KeyBatch& batch) {
  KeyComposer& w = c.lines;
  c.context.blockWritten = false;
  const bool convert = c.convertTo != ListingBytes::None;
  // The batch's buffers are the writer's while it collects, so their capacity is kept. Lines that
  // are converted here stay in this thread's own buffer: only their bytes go with the batch.
  if (!convert) {
    c.writer.pending.swap(batch.text);
    c.writer.pendingBytes.swap(batch.bytes);
    c.writer.pendingBytes.clear();
  }
  c.writer.pending.clear();
  // Converted lines are held twice for a while: a part ends at half the size.
  const std::size_t partBytes = convert ? c.context.threads.partBytes / 2 : c.context.threads.partBytes;
  while (batch.nextJob < batch.jobs.size()) {
    const KeyJob& job = batch.jobs[batch.nextJob];
    const std::size_t start = batch.nextJob == 0 ? 0 : batch.jobs[batch.nextJob - 1].pathEnd;
    ++batch.nextJob;
    w.fullPath.assign(std::u16string_view(batch.paths).substr(start, job.pathEnd - start));
    if (job.openFailed) {
      writeAccessError(w);
    } else if (KeyHandle key; openKeyAt(c.source, job.location, key) == ERROR_SUCCESS) {  // the walk opened it
      (void)queryOwnKeyInfo(c.source, key, w.info);  // the walk reads its subkeys
      if (keyPassesDate(c.context.options, w.info.lastWriteTime)) listOwnLines(w, key, KeyKind::Live);
      closeKey(c.source, key);
    }
    // Keys with large values can make a batch's lines far larger than its weight suggests: the
    // rest of the batch waits until this part is written.
    if (c.writer.pending.size() * 2 + c.writer.pendingBytes.size() >= partBytes) break;
  }
  batch.hasBlock = c.context.blockWritten;
  batch.converted = convert;
  if (!convert) {
    batch.text.swap(c.writer.pending);
    batch.bytes.swap(c.writer.pendingBytes);
    return;
  }
  // Converted here, while the lines are still in this core's cache, the writer only copies them.
  batch.lineFeedEnd = batch.hasBlock ? putListingBytes(c.convertTo, u"\n", batch.lineBytes, 0) : 0;
  batch.bytesEnd = putListingBytes(c.convertTo, c.writer.pending, batch.lineBytes, batch.lineFeedEnd);
}

// The oldest queued batch, or null. Called with the mutex held.
KeyBatch* oldestQueued(KeyBatches& b) {
  for (std::size_t i = 0; i < b.handed; ++i) {
    KeyBatch& batch = b.ring[(b.oldest + i) % b.ring.size()];
    if (batch.state == BatchState::Queued) return &batch;
  }
  return nullptr;
}

void composeLoop(KeyBatches& b, Composer& c) {
  std::unique_lock lock(b.mutex);
  while (true) {
    KeyBatch* batch = nullptr;
    b.queued.wait(lock, [&] { return (batch = oldestQueued(b)) != nullptr || b.stop; });
    if (batch == nullptr) return;
    batch->state = BatchState::Running;
    lock.unlock();
    compose(c, *batch);
    lock.lock();
    batch->state = BatchState::Done;
    b.done.notify_one();
  }
}

// Hands a composed batch's lines to the run's writer, with the empty line that goes before its
// first key block when a block was written before it.
void writeBatch(ListingContext& run, KeyBatch& batch) {
  if (batch.converted) {
    writeListingBytes(run.writer, batch.lineBytes, batch.hasBlock && run.blockWritten ? 0 : batch.lineFeedEnd,
                      batch.bytesEnd);
  } else {
    if (batch.hasBlock && run.blockWritten) writeLine(run.writer, u"");
    writeComposed(run.writer, batch.text, batch.bytes);
  }
  run.blockWritten = run.blockWritten || batch.hasBlock;
  batch.hasBlock = false;
}

void clearBatch(KeyBatch& batch) {
  batch.paths.clear();
  batch.jobs.clear();
  batch.weight = 0;
  batch.nextJob = 0;
  batch.state = BatchState::Free;
}

// Moves the listing on by one step, on the walk's thread: writes the oldest batch if it is
// composed, else composes the oldest queued one, else waits for a thread. False when nothing is
// handed over.
bool step(KeyBatches& b, std::unique_lock<std::mutex>& lock) {
  if (b.handed == 0) return false;
  KeyBatch& first = b.ring[b.oldest];
  if (first.state == BatchState::Done) {
    lock.unlock();
    writeBatch(b.run, first);
    lock.lock();
    if (first.nextJob < first.jobs.size()) {  // the rest of it, in its place
      first.state = BatchState::Queued;
      b.queued.notify_one();
      return true;
    }
    clearBatch(first);
    b.oldest = (b.oldest + 1) % b.ring.size();
    --b.handed;
    return true;
  }
  if (KeyBatch* batch = oldestQueued(b); batch != nullptr) {
    batch->state = BatchState::Running;
    lock.unlock();
    compose(*b.composers[0], *batch);
    lock.lock();
    batch->state = BatchState::Done;
    return true;
  }
  b.done.wait(lock);
  return true;
}

void startThreads(KeyBatches& b) {
  b.views.resize(b.threadCount - 1);
  for (RegistrySource& view : b.views) {
    if (openHiveView(view, b.run.source) != ERROR_SUCCESS) {
      b.views.clear();  // the walk's thread composes alone
      return;
    }
  }
  for (RegistrySource& view : b.views) {
    b.composers.push_back(std::make_unique<Composer>(b.run, &view, b.convertTo));
    Composer& c = *b.composers.back();
    c.batches = &b;
    OsThread thread;
    auto loop = [](void* composer) {
      Composer& own = *static_cast<Composer*>(composer);
      composeLoop(*own.batches, own);
    };
    if (startThread(loop, &c, thread) != 0) {
      b.composers.pop_back();  // the system has no thread to give: the others carry on
      return;
    }
    b.threads.push_back(thread);
  }
}

KeyBatch& filling(KeyBatches& b) { return b.ring[(b.oldest + b.handed) % b.ring.size()]; }

// Queues the batch being filled; returns once the ring has room for the next one.
void handOver(KeyBatches& b) {
  std::unique_lock lock(b.mutex);
  filling(b).state = BatchState::Queued;
  ++b.handed;
  if (!b.started) {
    b.started = true;
    lock.unlock();
    startThreads(b);
    lock.lock();
  }
  b.queued.notify_one();
  // Write what is ready, and make room.
  while (b.handed > 0 && b.ring[b.oldest].state == BatchState::Done) (void)step(b, lock);
  while (b.handed == b.ring.size()) (void)step(b, lock);
}

void addJob(KeyBatches& b, std::u16string_view fullPath, const KeyJob& job, std::uint64_t weight) {
  KeyBatch& batch = filling(b);
  batch.paths.append(fullPath);
  batch.jobs.push_back(job);
  batch.jobs.back().pathEnd = batch.paths.size();
  batch.weight += weight + fullPath.size() / 64;
  if (batch.weight >= b.run.threads.batchWeight) handOver(b);
}

}  // namespace

void KeyBatchesDeleter::operator()(KeyBatches* batches) const {
  if (batches == nullptr) return;
  {
    const std::lock_guard lock(batches->mutex);
    batches->stop = true;
  }
  batches->queued.notify_all();
  for (const OsThread thread : batches->threads) joinThread(thread);
  for (RegistrySource& view : batches->views) closeHive(view);
  delete batches;
}

KeyBatchesPtr startKeyBatches(ListingContext& run) {
  const ListingOptions& o = run.options;
  unsigned count = run.threads.count;
  // Each thread has its own key table and batches: past a few threads the walk, which only one
  // thread can do, is the bound anyway.
  if (count == 0) count = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads);
  if (run.source.kind != SourceKind::Hive || !o.includeSubkeys || o.includeDeleted || count < 2) return nullptr;
  KeyBatchesPtr b(new KeyBatches(run));
  b->threadCount = count;
  b->convertTo = listingBytesOf(run.writer);
  // Two batches a thread: one being composed, one waiting to be written or composed.
  b->ring.resize(2 * std::size_t{count});
  // Buffers move between batches, threads and the writer by swapping: room enough from the start
  // keeps a batch from growing its text, and the allocator from handing pages back and forth.
  for (KeyBatch& batch : b->ring) {
    batch.paths.reserve(kBatchPathUnits);
    if (run.writer.encoding == OutputEncoding::Utf8) {
      batch.bytes.reserve(kBatchTextUnits * sizeof(char16_t));  // "/j" composes bytes
    } else if (b->convertTo == ListingBytes::None) {
      batch.text.reserve(kBatchTextUnits);
    }
  }
  b->composers.push_back(std::make_unique<Composer>(run, nullptr, b->convertTo));
  return b;
}

void addKey(KeyBatches& batches, std::u16string_view fullPath, const KeyLocation& location) {
  addJob(batches, fullPath, KeyJob{.location = location, .pathEnd = 0, .openFailed = false},
         1 + std::uint64_t{location.valueCount});
}

void addAccessError(KeyBatches& batches, std::u16string_view fullPath) {
  if (!batches.run.options.showAccessErrors) return;
  addJob(batches, fullPath, KeyJob{.location = {}, .pathEnd = 0, .openFailed = true}, 1);
}

void finishKeyBatches(KeyBatches& b) {
  KeyBatch& last = filling(b);
  if (!b.started) {
    // Everything fits one batch: no thread was needed.
    while (last.nextJob < last.jobs.size()) {
      compose(*b.composers[0], last);
      writeBatch(b.run, last);
    }
    clearBatch(last);
    return;
  }
  std::unique_lock lock(b.mutex);
  if (!last.jobs.empty()) {
    last.state = BatchState::Queued;
    ++b.handed;
    b.queued.notify_one();
  }
  while (step(b, lock)) {
  }
}
