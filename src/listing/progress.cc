#include "listing/progress.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "front/run_state.h"
#include "listing/grow_buffer.h"
#include "listing/number_text.h"
#include "listing/walk.h"
#include "platform/text_codec.h"

namespace {

void countFrom(RunState& run, std::u16string& keyPath, std::size_t depth, GrowBuffer<char16_t>& names) {
  ProgressMeter& meter = run.progress;
  if (meter.totalKeys < std::numeric_limits<std::int32_t>::max()) ++meter.totalKeys;
  if (!run.options.includeSubkeys) return;

  KeyHandle key;
  if (openKey(run.source, keyPath, key) != ERROR_SUCCESS) return;
  KeyInfo info;
  (void)querySubkeyInfo(run.source, key, info);
  const std::uint64_t capacity = std::uint64_t{info.maxSubkeyNameLength} + 1;
  // Mirrors the walk: no subkeys where the walk could not make its name buffer or may go no deeper.
  if (depth < kMaxKeyDepth && names.reserve(capacity)) {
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

std::int32_t progressPercent(std::int32_t visited, std::int32_t total) {
  const double percent = static_cast<double>(visited) / static_cast<double>(total) * 100.0;
  // Out of range only when the count and the walk disagree wildly; never convert out of range.
  if (std::isnan(percent)) return 0;
  if (percent >= 2147483648.0) return std::numeric_limits<std::int32_t>::max();
  if (percent <= -2147483649.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(percent);
}

void appendProgressName(std::u16string_view fullName, std::int32_t consoleWidth, std::u16string& out) {
  const std::int64_t limit = std::int64_t{consoleWidth} - 19;
  const auto fits = [&](std::size_t length) {
    return limit >= 0 && consoleColumns(fullName.substr(0, length)) <= static_cast<std::uint64_t>(limit);
  };
  if (fits(fullName.size())) {
    out.append(fullName);
    out.push_back(u' ');
    return;
  }
  // Cut one code unit at a time until the name fits. Every character takes at least one column
  // and is at most two code units, so no prefix longer than 2 * limit units can fit: start there.
  std::size_t length = fullName.empty() ? 0 : fullName.size() - 1;
  if (limit < 0) {
    length = 0;
  } else if (static_cast<std::uint64_t>(length) > 2 * static_cast<std::uint64_t>(limit)) {
    length = static_cast<std::size_t>(2 * limit);
  }
  while (length > 0 && !fits(length)) --length;
  out.append(fullName.substr(0, length));
  out.append(u"... ");
}

void appendCounterRedraw(ProgressMeter& meter, bool final, std::u16string& out) {
  out.append(meter.shownText.size(), u'\b');
  const std::size_t start = out.size();
  appendSignedDecimal(meter.visitedKeys, out);
  out.push_back(u'/');
  if (final) {
    appendSignedDecimal(meter.visitedKeys, out);
    out.append(u" (100%)");
  } else {
    appendSignedDecimal(meter.totalKeys, out);
    out.append(u" (");
    appendSignedDecimal(progressPercent(meter.visitedKeys, meter.totalKeys), out);
    out.append(u"%)");
  }
  meter.shownText.assign(out, start);
}

void beginProgress(RunState& run, std::u16string_view startPath) {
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

void countKeys(RunState& run, std::u16string_view keyPath) {
  std::u16string path(keyPath);
  GrowBuffer<char16_t> names;
  countFrom(run, path, 0, names);
}

void advanceProgress(RunState& run) {
  ProgressMeter& meter = run.progress;
  if (meter.visitedKeys < std::numeric_limits<std::int32_t>::max()) ++meter.visitedKeys;
  meter.line.clear();
  appendCounterRedraw(meter, false, meter.line);
  writeConsole(run.writer, meter.line, false, false);
}

void endProgress(RunState& run) {
  ProgressMeter& meter = run.progress;
  meter.line.clear();
  appendCounterRedraw(meter, true, meter.line);
  writeConsole(run.writer, meter.line, true, false);
}
