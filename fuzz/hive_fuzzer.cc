// Opens the input as a hive straight from memory and walks all of it under several option sets,
// into a writer that discards its output; the JSON Lines listings are kept instead, and every line
// of them must be strict JSON. Then compares the input with itself and with a copy of it a few
// bytes apart, in the text, JSON Lines and registry editor forms. Touches no files.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "listing/compare.h"
#include "listing/context.h"
#include "listing/reg_text.h"
#include "listing/walk.h"
#include "support/strict_json.h"

namespace {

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
  configure(options);
  listing.writer.sink = options.jsonLines ? SinkKind::Memory : SinkKind::Discard;
  if (options.jsonLines) listing.writer.encoding = OutputEncoding::Utf8;  // as the run sets it for "/j"
  listing.source.kind = SourceKind::Hive;
  if (openHiveImage(listing.source, image) != ERROR_SUCCESS) return;
  if (options.includeDeleted) findDeletedRecords(listing.source);
  listKey(listing, u"");
  closeHive(listing.source);
  checkJsonLines(listing.writer.memory);
}

// Compares `base` with `current` from their roots with "/s" and "/e" in `form` and returns what was
// written, or nothing when either side is no hive.
std::optional<std::u16string> compareImages(std::span<const std::byte> base, std::span<const std::byte> current,
                                            CompareForm form) {
  RegistrySource baseSource;
  RegistrySource source;
  OutputWriter writer;
  ListingOptions options;
  ListingContext listing{.options = options, .source = source, .writer = writer, .localOffset = 0, .progress = {}, .blockWritten = false};
  listing.writer.sink = SinkKind::Memory;
  options.rootName = u"HKEY_HIVE";
  options.includeSubkeys = options.showAccessErrors = true;
  options.jsonLines = form == CompareForm::Json;
  options.regFile = form == CompareForm::RegFile;
  if (options.jsonLines) {
    listing.writer.encoding = OutputEncoding::Utf8;  // as the run sets it for "/j"
    options.hivePath = u"C:\\hives\\\"odd\".hiv";
  }
  if (openHiveImage(baseSource, base) != ERROR_SUCCESS) return std::nullopt;
  if (openHiveImage(source, current) != ERROR_SUCCESS) {
    closeHive(baseSource);
    return std::nullopt;
  }
  CompareContext compare{.listing = listing, .baseline = baseSource, .form = form, .baselinePath = {}};
  if (options.jsonLines) compare.baselinePath = u"C:\\hives\\base\tcopy.hiv";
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
  // A hive compared with itself shows no difference, in every form; against a copy with a few bytes
  // changed, anything but a crash or a hang, and the JSON Lines form stays strict JSON.
  for (const CompareForm form : {CompareForm::Text, CompareForm::Json, CompareForm::RegFile}) {
    const std::optional<std::u16string> same = compareImages(image, image, form);
    if (same && *same != noDifference(form)) __builtin_trap();
  }
  if (size > 0) {
    std::vector<std::byte> mutated(image.begin(), image.end());
    for (std::size_t at = size / 2, step = 0; step < 4; ++step, at = (at * 7 + 4099) % size) {
      mutated[at] ^= std::byte{0x5A};
    }
    for (const CompareForm form : {CompareForm::Text, CompareForm::Json, CompareForm::RegFile}) {
      const std::optional<std::u16string> forward = compareImages(image, mutated, form);
      const std::optional<std::u16string> backward = compareImages(mutated, image, form);
      if (form == CompareForm::Json) {
        if (forward) checkJsonLines(*forward);
        if (backward) checkJsonLines(*backward);
      }
    }
  }
  return 0;
}
