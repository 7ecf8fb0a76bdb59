// Opens the input as a hive straight from memory and walks all of it under several option sets,
// into a writer that discards its output; the JSON Lines listings are kept instead, and every line
// of them must be strict JSON. Touches no files.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

#include "listing/compare.h"
#include "listing/context.h"
#include "listing/walk.h"
#include "support/strict_json.h"

namespace {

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
  const std::u16string_view lines = listing.writer.memory;
  for (std::size_t at = 0; at < lines.size();) {
    const std::size_t end = lines.find(u'\n', at);
    if (end == std::u16string_view::npos || !strictjson::isStrictJson(lines.substr(at, end - at))) std::abort();
    at = end + 1;
  }
}

// Compares `base` with `current` from their roots with "/s" and "/e"; returns what was written.
std::u16string compareImages(std::span<const std::byte> base, std::span<const std::byte> current) {
  RegistrySource baseSource;
  RegistrySource source;
  OutputWriter writer;
  ListingOptions options;
  ListingContext listing{.options = options, .source = source, .writer = writer, .localOffset = 0, .progress = {}, .blockWritten = false};
  listing.writer.sink = SinkKind::Memory;
  options.rootName = u"HKEY_HIVE";
  options.includeSubkeys = options.showAccessErrors = true;
  if (openHiveImage(baseSource, base) != ERROR_SUCCESS) return {};
  if (openHiveImage(source, current) == ERROR_SUCCESS) {
    CompareContext compare{.listing = listing, .baseline = baseSource, .form = CompareForm::Text, .baselinePath = {}};
    CompareStart start;
    start.baseFullPath = start.currentFullPath = u"HKEY_HIVE";
    compareTrees(compare, start);
    closeHive(source);
  }
  closeHive(baseSource);
  return std::move(writer.memory);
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
  // A hive compared with itself shows nothing; against a copy with a few bytes changed, anything
  // but a crash or a hang.
  if (!compareImages(image, image).empty()) __builtin_trap();
  if (size > 0) {
    std::vector<std::byte> mutated(image.begin(), image.end());
    for (std::size_t at = size / 2, step = 0; step < 4; ++step, at = (at * 7 + 4099) % size) {
      mutated[at] ^= std::byte{0x5A};
    }
    (void)compareImages(image, mutated);
    (void)compareImages(mutated, image);
  }
  return 0;
}
