// Reads what an evidence search reads of a hive it finds (its role and facts, cell by cell), then
// opens the input as a hive straight from memory and walks all of it under several option sets,
// into a writer that discards its output; the JSON Lines listings are kept instead, and every line
// of them must be strict JSON. Then compares the input with itself, and with a copy of it damaged
// as disks and copies damage hives (hive_damage.h), both ways round, in the text, JSON Lines and
// registry editor forms: what the damaged side could not read is never reported removed, nor
// added when it is the baseline, and the patch deletes nothing. Touches no files.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "compare/compare.h"
#include "evidence/hive_facts.h"
#include "listing/context.h"
#include "listing/reg_text.h"
#include "listing/walk.h"
#include "hive_damage.h"
#include "support/strict_json.h"

namespace {

// Threads for the listings and comparisons: two take every path of the work they share (batches
// composed on another thread, a comparison's part handed on). In this build each thread more costs
// more than it gains, as all of them update the same coverage counters, so an input larger than
// kThreadedMax (a real hive kept as a seed; the fuzzer's own inputs are far smaller) runs on one.
constexpr std::size_t kThreadedMax = std::size_t{256} << 10;
unsigned threadsFor(std::size_t size) { return size <= kThreadedMax ? 2 : 1; }

// Whether the rules for a damaged side are checked: nothing the damaged current could not read is
// reported removed, so that its patch deletes nothing; nothing a damaged baseline could not read is
// reported added.
constexpr bool kCheckNothingRemoved = true;
constexpr bool kCheckNothingAdded = true;

const char* const kKindNames[hivedamage::kKinds] = {"bytes changed", "bin signature", "bin size", "bin and first cell",
                                                    "zeroed page", "record signature", "data length", "cut short"};

[[noreturn]] void broken(hivedamage::Kind kind, const char* rule, CompareForm form) {
  static const char* const forms[] = {"text", "JSON Lines", "registry editor"};
  std::fprintf(stderr, "hive_fuzzer: damage \"%s\": %s in the %s form\n", kKindNames[static_cast<unsigned>(kind)],
               rule, forms[static_cast<unsigned>(form)]);
  __builtin_trap();
}

// Every line of a JSON Lines listing must be strict JSON; a line that is not, or an unended last
// line, aborts the run.
void checkJsonLines(std::u16string_view lines) {
  for (std::size_t at = 0; at < lines.size();) {
    const std::size_t end = lines.find(u'\n', at);
    if (end == std::u16string_view::npos || !strictjson::isStrictJson(lines.substr(at, end - at))) std::abort();
    at = end + 1;
  }
}

void walkWith(std::span<const std::byte> image, void (*configure)(ListingOptions&)) {
  RegistrySource source;
  OutputWriter writer;
  ListingOptions options;
  ListingContext listing{.options = options, .source = source, .writer = writer, .localOffset = 0, .progress = {}, .blockWritten = false};
  options.rootName = u"HKEY_HIVE";
  listing.threads.count = threadsFor(image.size());
  configure(options);
  listing.writer.sink = options.jsonLines ? SinkKind::Memory : SinkKind::Discard;
  prepareWriter(listing.writer, options);
  listing.source.kind = SourceKind::Hive;
  if (openHiveImage(listing.source, image) != ERROR_SUCCESS) return;
  if (options.includeDeleted) findDeletedRecords(listing.source);
  listKey(listing, u"");
  closeHive(listing.source);
  checkJsonLines(listing.writer.memory);
}

// What a comparison reported, as its walk handed each change to the form.
struct Reported {
  bool removed = false;  ///< a key or value of the baseline
  bool added = false;    ///< a key or value of the current
};

void observeChange(void* sink, const KeyChange* change, CompareSide, std::u16string_view, KeyError) {
  if (change == nullptr) return;  // an error line
  Reported& r = *static_cast<Reported*>(sink);
  r.removed = r.removed || change->change == Change::Removed;
  r.added = r.added || change->change == Change::Added;
  for (const ValueChange& v : change->values) {
    r.removed = r.removed || v.change == Change::Removed;
    r.added = r.added || v.change == Change::Added;
  }
}

// Compares `base` with `current` from their roots with "/s" (and "/e" with `errors`) in `form` on
// `threads`, and returns what was written, or nothing when either side is no hive. With `reported`,
// every change the walk hands to the form is told there too (on one thread then).
std::optional<std::u16string> compareImages(std::span<const std::byte> base, std::span<const std::byte> current,
                                            CompareForm form, unsigned threads, bool errors,
                                            Reported* reported = nullptr) {
  RegistrySource baseSource;
  RegistrySource source;
  OutputWriter writer;
  ListingOptions options;
  ListingContext listing{.options = options, .source = source, .writer = writer, .localOffset = 0, .progress = {}, .blockWritten = false};
  listing.writer.sink = SinkKind::Memory;
  listing.threads.count = threads;
  options.rootName = u"HKEY_HIVE";
  options.includeSubkeys = true;
  options.showAccessErrors = errors;
  options.jsonLines = form == CompareForm::Json;
  options.regFile = form == CompareForm::RegFile;
  prepareWriter(listing.writer, options);
  if (options.jsonLines) {
    options.hivePath = u"C:\\hives\\\"odd\".hiv";
  }
  if (openHiveImage(baseSource, base) != ERROR_SUCCESS) return std::nullopt;
  if (openHiveImage(source, current) != ERROR_SUCCESS) {
    closeHive(baseSource);
    return std::nullopt;
  }
  CompareContext compare{.listing = listing, .baseline = baseSource, .form = form, .baselinePath = {}};
  if (options.jsonLines) compare.baselinePath = u"C:\\hives\\base\tcopy.hiv";
  if (reported != nullptr) {
    compare.observe = observeChange;
    compare.observer = reported;
  }
  CompareStart start;
  start.baseFullPath = start.currentFullPath = u"HKEY_HIVE";
  compareTrees(compare, start);
  closeHive(source);
  closeHive(baseSource);
  return std::move(writer.memory);
}

// What a comparison with no difference writes in `form`: nothing, or a patch's first lines.
std::u16string_view noDifference(CompareForm form) {
  return form == CompareForm::RegFile ? kRegFileFirstLines : std::u16string_view{};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::byte> image(reinterpret_cast<const std::byte*>(data), size);
  // What an evidence search reads of every hive it finds, cell by cell: its role and facts.
  HiveFacts facts;
  (void)readHiveFacts(memoryByteSource(image), image.first(std::min<std::size_t>(size, 4096)), facts);
  walkWith(image, [](ListingOptions& o) { o.includeSubkeys = true; });
  walkWith(image, [](ListingOptions& o) {
    o.includeSubkeys = o.sortValueNames = o.showAccessErrors = true;
  });
  walkWith(image, [](ListingOptions& o) { o.includeSubkeys = o.includeDeleted = true; });
  walkWith(image, [](ListingOptions& o) {
    o.includeSubkeys = o.includeDeleted = o.keyNamesOnly = true;
    o.inValueNames = true;
    o.valueNameSearch = {u"a", false, false, 0};
  });
  walkWith(image, [](ListingOptions& o) {
    o.includeSubkeys = o.keyNamesOnly = o.showAccessErrors = true;
    o.typeGiven = true;
    o.typeFilter = typeStrings | typeOther;
    o.inData = o.inKeyNames = true;
    o.dataSearch = {u"a", false, true, 0};
    o.keyNameSearch = {u"s", false, false, 1};
    o.keySearchIncludesSubkeys = true;
  });
  walkWith(image, [](ListingOptions& o) {
    o.includeSubkeys = o.jsonLines = o.showAccessErrors = true;
    o.hivePath = u"C:\\hives\\\"odd\".hiv";
  });
  walkWith(image, [](ListingOptions& o) { o.includeSubkeys = o.jsonLines = o.includeDeleted = true; });
  walkWith(image, [](ListingOptions& o) { o.includeSubkeys = o.regFile = o.sortValueNames = o.showAccessErrors = true; });
  walkWith(image, [](ListingOptions& o) {
    o.keyNamesOnly = o.withDirectSubkeys = true;
    o.dateGiven = true;
    o.modifiedSince = 0x01D0000000000000ull;
  });
  const unsigned compareThreads = threadsFor(size);
  // A hive compared with itself shows no difference, in every form (with "/e", what it could not
  // read would show, on both sides).
  for (const CompareForm form : {CompareForm::Text, CompareForm::Json, CompareForm::RegFile}) {
    const std::optional<std::u16string> same = compareImages(image, image, form, compareThreads, false);
    if (same && *same != noDifference(form)) __builtin_trap();
  }
  // Against a damaged copy, both ways round: anything but a crash or a hang, the JSON Lines form
  // strict JSON, and for damage of a known kind, nothing the damaged side could not read reported
  // as removed (the current) or added (the baseline): in the JSON records, and in what the walk
  // hands to the text form and to the patch, whose deletions are exactly its removed keys and values.
  const std::uint64_t hash = hivedamage::hashOf(image);
  const auto kind = static_cast<hivedamage::Kind>(hash % hivedamage::kKinds);
  const std::vector<std::byte> copy = hivedamage::damaged(image, kind, hash / hivedamage::kKinds);
  const bool ruled = kind != hivedamage::Kind::Bytes;
  for (const CompareForm form : {CompareForm::Text, CompareForm::Json, CompareForm::RegFile}) {
    Reported forwardReport;
    const bool observed = form != CompareForm::Json;
    const std::optional<std::u16string> forward =
        compareImages(image, copy, form, compareThreads, true, observed ? &forwardReport : nullptr);
    const std::optional<std::u16string> backward = compareImages(copy, image, form, compareThreads, true);
    if (form == CompareForm::Json) {
      if (forward) checkJsonLines(*forward);
      if (backward) checkJsonLines(*backward);
    }
    if (!ruled) continue;
    if (kCheckNothingRemoved && forwardReport.removed) broken(kind, "the damaged current lost something", form);
    if (form != CompareForm::Json) continue;
    if (kCheckNothingRemoved && forward && forward->find(u"\"change\":\"removed\"") != std::u16string::npos) {
      broken(kind, "the damaged current lost something", form);
    }
    if (kCheckNothingAdded && backward && backward->find(u"\"change\":\"added\"") != std::u16string::npos) {
      broken(kind, "the damaged baseline lost something", form);
    }
  }
  return 0;
}
