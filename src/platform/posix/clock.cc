/*
 * Scales the C library's current UTC offset from seconds to 100-nanosecond units, or gives 0.
 */
#include "platform/clock.h"

#include <ctime>

std::int64_t currentLocalOffset() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) return 0;
  return static_cast<std::int64_t>(local.tm_gmtoff) * 10'000'000;
}
