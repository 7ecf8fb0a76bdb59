#include "listing/progress.h"

#include <algorithm>
#include <limits>

#include "listing/context.h"
#include "listing/enumerate.h"
#include "listing/grow_buffer.h"

namespace {

// Counts the key at `keyPath` and, with "/s", the keys below it that the walk will visit: the
// same subkeys it descends into, and none below a key that does not open.
void countFrom(ListingContext& listing, std::u16string& keyPath, std::size_t depth, GrowBuffer<char16_t>& names) {
  ProgressMeter& meter = listing.progress;
  if (meter.totalKeys < std::numeric_limits<std::int32_t>::max()) ++meter.totalKeys;
  if (!listing.options.includeSubkeys) return;

  KeyHandle key;
  if (openKey(listing.source, keyPath, key) != ERROR_SUCCESS) return;
  KeyInfo info;
  (void)querySubkeyInfo(listing.source, key, info);
  const bool atRoot = keyPath.empty();
  (void)forEachChild(listing.source, key, info, atRoot, depth, names, [&](std::uint32_t, const SubkeyRecord& subkey) {
    if (subkey.deleted) return true;  // the walk's deleted keys do not advance the display
    const std::size_t mark = keyPath.size();
    if (!atRoot) keyPath.push_back(u'\\');
    keyPath.append(subkey.name);
    countFrom(listing, keyPath, depth + 1, names);
    keyPath.resize(mark);
    return true;
  });
  closeKey(listing.source, key);
}

}  // namespace

void beginProgress(ListingContext& listing, std::u16string_view startPath) {
  std::u16string name = listing.options.rootName;
  if (!startPath.empty()) {
    name.push_back(u'\\');
    name.append(startPath);
  }
  std::u16string text;
  appendProgressName(name, listing.writer.consoleWidth, text);
  writeConsole(listing.writer, text, LineEnd::None, StdStream::Output);
  std::u16string keyPath(startPath);
  GrowBuffer<char16_t> names;
  countFrom(listing, keyPath, 0, names);
}

void advanceProgress(ListingContext& listing) {
  ProgressMeter& meter = listing.progress;
  if (meter.visitedKeys < std::numeric_limits<std::int32_t>::max()) ++meter.visitedKeys;
  meter.line.clear();
  appendCounterRedraw(meter, false, meter.line);
  writeConsole(listing.writer, meter.line, LineEnd::None, StdStream::Output);
}

void endProgress(ListingContext& listing) {
  ProgressMeter& meter = listing.progress;
  meter.line.clear();
  appendCounterRedraw(meter, true, meter.line);
  writeConsole(listing.writer, meter.line, LineEnd::Append, StdStream::Output);
}
