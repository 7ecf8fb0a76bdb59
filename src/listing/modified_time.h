#pragma once
// The "<Modified> " text of a key: its UTC last-write time shown in local time.
#include <cstdint>
#include <string>

/// Appends "%4u/%02u/%02u %02u:%02u:%02u" of the local time; "   0/00/00 00:00:00" for a time
/// that cannot be converted.
void appendModifiedText(std::uint64_t fileTime, std::int64_t localOffset, std::u16string& out);
