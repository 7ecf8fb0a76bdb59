#include "platform/clock.h"

#include <windows.h>

namespace {

std::int64_t ticksOf(const FILETIME& time) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

}  // namespace

std::int64_t currentLocalOffset() {
  // The same conversion the listing's times go through, so the offset matches it exactly.
  FILETIME utc{};
  GetSystemTimeAsFileTime(&utc);
  FILETIME local{};
  if (FileTimeToLocalFileTime(&utc, &local) == 0) return 0;
  return ticksOf(local) - ticksOf(utc);
}
