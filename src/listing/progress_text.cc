// The texts of the progress display, apart from the console and the registry.
#include "listing/progress.h"

#include <cmath>
#include <limits>

#include "listing/number_text.h"
#include "platform/text_codec.h"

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
