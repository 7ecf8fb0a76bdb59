// Opens the input as a hive straight from memory and walks all of it under several option sets,
// into a writer that discards its output; the JSON Lines listings are kept instead, and every line
// of them must be strict JSON. Touches no files.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "listing/context.h"
#include "listing/walk.h"
#include "support/strict_json.h"

namespace {

void walkWith(std::span<const std::byte> image, void (*configure)(ListingOptions&)) {
  RegistrySource source;
  OutputWriter writer;
  ListingOptions options;
  ListingContext run{.options = options, .source = source, .writer = writer, .localOffset = 0, .progress = {}, .blockWritten = false};
  options.rootName = u"HKEY_HIVE";
  configure(options);
  run.writer.sink = options.jsonLines ? SinkKind::Memory : SinkKind::Discard;
  run.source.kind = SourceKind::Hive;
  if (openHiveImage(run.source, image) != ERROR_SUCCESS) return;
  if (options.includeDeleted) findDeletedRecords(run.source);
  listKey(run, u"");
  closeHive(run.source);
  const std::u16string_view lines = run.writer.memory;
  for (std::size_t at = 0; at < lines.size();) {
    const std::size_t end = lines.find(u'\n', at);
    if (end == std::u16string_view::npos || !strictjson::isStrictJson(lines.substr(at, end - at))) std::abort();
    at = end + 1;
  }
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
  walkWith(image, [](ListingOptions& o) {
    o.keyNamesOnly = o.withDirectSubkeys = true;
    o.dateGiven = true;
    o.modifiedSince = 0x01D0000000000000ull;
  });
  return 0;
}
