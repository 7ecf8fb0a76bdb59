#include "listing/progress.h"

#include <algorithm>
#include <limits>

#include "listing/context.h"
#include "listing/grow_buffer.h"
#include "listing/walk.h"

namespace {

void countFrom(ListingContext& run, std::u16string& keyPath, std::size_t depth, GrowBuffer<char16_t>& names) {
  ProgressMeter& meter = run.progress;
  if (meter.totalKeys < std::numeric_limits<std::int32_t>::max()) ++meter.totalKeys;
  if (!run.options.includeSubkeys) return;

  KeyHandle key;
  if (openKey(run.source, keyPath, key) != ERROR_SUCCESS) return;
  KeyInfo info;
  (void)querySubkeyInfo(run.source, key, info);
  const std::uint64_t capacity = std::uint64_t{info.maxSubkeyNameLength} + 1;
  // Mirrors the walk: no subkeys where the walk could not make its name buffer or may go no deeper
  // (one level past the deepest key the registry allows).
  if (depth <= kMaxKeyDepth && names.reserve(capacity)) {
    const bool atRoot = keyPath.empty();
    for (std::uint32_t index = 0; index < info.subkeyCount; ++index) {
      const std::span<char16_t> buffer = names.first(static_cast<std::size_t>(capacity));
      std::uint32_t nameLength = 0;
      if (enumSubkey(run.source, key, index, buffer, nameLength) != ERROR_SUCCESS) continue;
      const std::u16string_view name(buffer.data(), std::min<std::size_t>(nameLength, buffer.size()));
      if (atRoot && skipsDrivers(run.source, name)) continue;
      const std::size_t mark = keyPath.size();
      if (!atRoot) keyPath.push_back(u'\\');
      keyPath.append(name);
      countFrom(run, keyPath, depth + 1, names);
      keyPath.resize(mark);
    }
  }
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
  writeConsole(run.writer, text, false, false);
  std::u16string keyPath(startPath);
  GrowBuffer<char16_t> names;
  countFrom(run, keyPath, 0, names);
}

void advanceProgress(ListingContext& run) {
  ProgressMeter& meter = run.progress;
  if (meter.visitedKeys < std::numeric_limits<std::int32_t>::max()) ++meter.visitedKeys;
  meter.line.clear();
  appendCounterRedraw(meter, false, meter.line);
  writeConsole(run.writer, meter.line, false, false);
}

void endProgress(ListingContext& run) {
  ProgressMeter& meter = run.progress;
  meter.line.clear();
  appendCounterRedraw(meter, true, meter.line);
  writeConsole(run.writer, meter.line, true, false);
}
