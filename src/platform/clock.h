#pragma once
#include <cstdint>

/// Offset of local time from UTC in force now, in 100-nanosecond units (local = utc + offset).
std::int64_t currentLocalOffset();
