#include "listing/key_batches.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "listing/context.h"
#include "listing/key_lines.h"
#include "output/writer.h"
#include "platform/thread.h"

namespace {

constexpr std::size_t kBatchPathUnits = 1u << 16;
constexpr unsigned kMaxThreads = 8;

struct KeyJob {
  KeyLocation location;
  std::size_t pathEnd = 0;  ///< where the key's full path ends in the batch's `paths`
  bool openFailed = false;  ///< only its "Error:" line
  bool subkeysIncomplete = false;  ///< the walk's query of its subkeys
};

constexpr std::size_t kNoDamage = static_cast<std::size_t>(-1);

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
  /// What composing made, in the run's encoding. With key blocks, a part starts with the empty
  /// line that goes before its first block (or error line), up to `leadEnd`: written only when a
  /// block was written before it.
  ListingBytes bytes;
  std::size_t leadEnd = 0;
  bool hasBlock = false;  ///< key blocks: the part holds a block or an error line
  /// Where in `bytes` the lines of the part's first key that could not be read whole start.
  std::size_t damageAt = kNoDamage;
};

// One composing thread's own reader and composer. Its composer's bytes are the batch's: nothing
// here touches the run's writer.
struct Composer {
  Composer(ListingContext& listing, RegistrySource* view, const ByteEncoding& encoding)
      : source(view != nullptr ? *view : listing.source),
        context(threadContext(listing, source)),
        composer(context) {
    composer.rootLength = listing.options.rootName.size();
    composer.sink.out.encoding = encoding;
    // A batch holds a few hundred KB of lines; its buffer grows to that and is kept.
    composer.sink.out.smallBlocks = true;
  }
  RegistrySource& source;
  KeyBatches* batches = nullptr;  ///< set for a thread of its own
  ListingContext context;
  KeyComposer composer;
};

}  // namespace

struct KeyBatches {
  explicit KeyBatches(ListingContext& context) : listing(context) {}
  ListingContext& listing;
  unsigned threadCount = 1;  ///< the walk's own included
  ByteEncoding encoding;     ///< the run's
  bool blocks = false;       ///< the listing is of key blocks (with empty lines between them)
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

void compose(Composer& c, KeyBatch& batch, bool blocks) {
  KeyComposer& composer = c.composer;
  ListingBytes& out = composer.sink.out;
  // Composed as if a block came before: the part's first block starts with its empty line,
  // which the walk drops when nothing was written before it.
  c.context.blockWritten = blocks;
  // The batch's buffer is the composer's while it composes, so its capacity is kept.
  std::swap(out.storage, batch.bytes.storage);
  out.size = 0;
  // Lines are composed as text, then converted: a part of them ends at half the size.
  const std::size_t partBytes = c.context.options.jsonLines ? c.context.threads.partBytes : c.context.threads.partBytes / 2;
  while (batch.nextJob < batch.jobs.size()) {
    const KeyJob& job = batch.jobs[batch.nextJob];
    const std::size_t start = batch.nextJob == 0 ? 0 : batch.jobs[batch.nextJob - 1].pathEnd;
    ++batch.nextJob;
    composer.fullPath.assign(std::u16string_view(batch.paths).substr(start, job.pathEnd - start));
    if (job.openFailed) {
      writeAccessError(composer);
    } else if (KeyHandle key; openKeyAt(c.source, job.location, key) == ERROR_SUCCESS) {  // the walk opened it
      (void)queryOwnKeyInfo(c.source, key, composer.info);  // the walk reads its subkeys
      composer.info.subkeysIncomplete = job.subkeysIncomplete;
      if (batch.damageAt == kNoDamage && (job.subkeysIncomplete || composer.info.valuesIncomplete)) {
        settleListingBytes(out);
        batch.damageAt = out.size;
      }
      const KeyKind kind = job.location.deleted ? KeyKind::Deleted : KeyKind::Live;
      listOwnLines(composer, key, kind);
      closeKey(c.source, key);
    }
    // Keys with large values can make a batch's lines far larger than its weight suggests: the
    // rest of the batch waits until this part is written.
    if (listingBytesHeld(out) >= partBytes) break;
  }
  settleListingBytes(out);
  batch.hasBlock = blocks && out.size > 0;
  batch.leadEnd = batch.hasBlock ? lineFeedBytes(out.encoding) : 0;
  std::swap(out.storage, batch.bytes.storage);
  batch.bytes.encoding = out.encoding;
  batch.bytes.size = out.size;
  out.size = 0;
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
    compose(c, *batch, b.blocks);
    lock.lock();
    batch->state = BatchState::Done;
    b.done.notify_one();
  }
}

// Hands a composed part of a batch to the run's writer, with the empty line that goes before its
// first key block only when a block was written before it.
void writeBatch(ListingContext& listing, KeyBatch& batch) {
  const std::size_t from = listing.blockWritten ? 0 : batch.leadEnd;
  const std::size_t damageAt = batch.damageAt;
  batch.damageAt = kNoDamage;
  if (damageAt != kNoDamage && !listing.damage.told) {
    // The lines before the damaged key, the notice, then the rest, as the walk alone writes them.
    settleListingBytes(batch.bytes);
    const std::size_t cut = std::max(from, std::min(damageAt, batch.bytes.size));
    ListingBytes rest;
    rest.encoding = batch.bytes.encoding;
    rest.smallBlocks = true;
    appendListingBytes(rest, std::string_view(batch.bytes.storage.data() + cut, batch.bytes.size - cut));
    batch.bytes.size = cut;
    writeListing(listing.writer, batch.bytes, from);
    LineSink none;
    tellDamageMet(listing, none);
    writeListing(listing.writer, rest);
  } else {
    writeListing(listing.writer, batch.bytes, from);
  }
  listing.blockWritten = listing.blockWritten || batch.hasBlock;
  batch.hasBlock = false;
  batch.leadEnd = 0;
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
    writeBatch(b.listing, first);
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
    compose(*b.composers[0], *batch, b.blocks);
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
    if (openHiveView(view, b.listing.source) != ERROR_SUCCESS) {
      b.views.clear();  // the walk's thread composes alone
      return;
    }
  }
  for (RegistrySource& view : b.views) {
    b.composers.push_back(std::make_unique<Composer>(b.listing, &view, b.encoding));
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
void queueBatch(KeyBatches& b) {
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
  if (batch.weight >= b.listing.threads.batchWeight) queueBatch(b);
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

KeyBatchesPtr startKeyBatches(ListingContext& listing) {
  const ListingOptions& o = listing.options;
  unsigned count = listing.threads.count;
  // Each thread has its own key table and batches: past a few threads the walk, which only one
  // thread can do, is the bound anyway.
  if (count == 0) count = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads);
  if (listing.source.kind != SourceKind::Hive || !o.includeSubkeys || count < 2) return nullptr;
  KeyBatchesPtr b(new KeyBatches(listing));
  b->threadCount = count;
  b->encoding = listingEncodingOf(listing.writer);
  b->blocks = keyFormOf(o) == KeyForm::Blocks;  // a .reg key ends in its own empty line
  // Two batches a thread: one being composed, one waiting to be written or composed.
  b->ring.resize(2 * std::size_t{count});
  for (KeyBatch& batch : b->ring) batch.paths.reserve(kBatchPathUnits);
  b->composers.push_back(std::make_unique<Composer>(listing, nullptr, b->encoding));
  return b;
}

void addKey(KeyBatches& batches, std::u16string_view fullPath, const KeyLocation& location, bool subkeysIncomplete) {
  addJob(batches, fullPath,
         KeyJob{.location = location, .pathEnd = 0, .openFailed = false, .subkeysIncomplete = subkeysIncomplete},
         1 + std::uint64_t{location.valueCount});
}

void addAccessError(KeyBatches& batches, std::u16string_view fullPath) {
  if (!batches.listing.options.showAccessErrors) return;
  addJob(batches, fullPath, KeyJob{.location = {}, .pathEnd = 0, .openFailed = true}, 1);
}

void finishKeyBatches(KeyBatches& b) {
  KeyBatch& last = filling(b);
  if (!b.started) {
    // Everything fits one batch: no thread was needed.
    while (last.nextJob < last.jobs.size()) {
      compose(*b.composers[0], last, b.blocks);
      writeBatch(b.listing, last);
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
