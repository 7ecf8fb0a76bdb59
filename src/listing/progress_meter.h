#pragma once
// The state of the "/p" display, one per run.
#include <cstdint>
#include <string>

struct ProgressMeter {
  std::int32_t totalKeys = 0;
  std::int32_t visitedKeys = 0;
  std::u16string shownText;  ///< the counter text last written
  std::u16string line;       ///< reused for each redraw
};
