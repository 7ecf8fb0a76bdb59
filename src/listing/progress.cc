#include "listing/progress.h"

#include <algorithm>
#include <limits>

#include "listing/context.h"
#include "listing/enumerate.h"
#include "listing/grow_buffer.h"

namespace {

// Counts the key at `keyPath` and, with "/s", the keys below it that the walk will visit: the
// same subkeys it descends into, and none below a key that does not open.
void countFrom(ListingContext& run, std::u16string& keyPath, std::size_t depth, GrowBuffer<char16_t>& names) {
  ProgressMeter& meter = run.progress;
  if (meter.totalKeys < std::numeric_limits<std::int32_t>::max()) ++meter.totalKeys;
  if (!run.options.includeSubkeys) return;

  KeyHandle key;
  if (openKey(run.source, keyPath, key) != ERROR_SUCCESS) return;
  KeyInfo info;
  (void)querySubkeyInfo(run.source, key, info);
  const bool atRoot = keyPath.empty();
  (void)forEachChild(run.source, key, info, atRoot, depth, names, [&](std::uint32_t, const SubkeyRecord& subkey) {
    if (subkey.deleted) return true;  // the walk's deleted keys do not advance the display
    const std::size_t mark = keyPath.size();
    if (!atRoot) keyPath.push_back(u'\\');
    keyPath.append(subkey.name);
    countFrom(run, keyPath, depth + 1, names);
    keyPath.resize(mark);
    return true;
  });
  closeKey(run.source, key);
}

}  // namespace

void beginProgress(ListingContext& run, std::u16string_view startPath) {
  std::u16string name = run.options.rootName;
  if (!startPath.empty()) {
    name.push_back(u'\\');
    name.append(startPath);
  }
  std::u16string text;
  appendProgressName(name, run.writer.consoleWidth, text);
  writeConsole(run.writer, text, LineEnd::None, StdStream::Output);
  std::u16string keyPath(startPath);
  GrowBuffer<char16_t> names;
  countFrom(run, keyPath, 0, names);
}

void advanceProgress(ListingContext& run) {
  ProgressMeter& meter = run.progress;
  if (meter.visitedKeys < std::numeric_limits<std::int32_t>::max()) ++meter.visitedKeys;
  meter.line.clear();
  appendCounterRedraw(meter, false, meter.line);
  writeConsole(run.writer, meter.line, LineEnd::None, StdStream::Output);
}

void endProgress(ListingContext& run) {
  ProgressMeter& meter = run.progress;
  meter.line.clear();
  appendCounterRedraw(meter, true, meter.line);
  writeConsole(run.writer, meter.line, LineEnd::Append, StdStream::Output);
}
