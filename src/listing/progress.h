#pragma once
#include <cstdint>
#include <string>
#include <string_view>

struct RunState;

struct ProgressMeter {
  std::int32_t totalKeys = 0;
  std::int32_t visitedKeys = 0;
  std::u16string shownText;
};

void beginProgress(RunState& run, std::u16string_view startPath);
void advanceProgress(RunState& run);
void endProgress(RunState& run);
/// visited/total percentage exactly as the display computes it.
std::int32_t progressPercent(std::int32_t visited, std::int32_t total);
