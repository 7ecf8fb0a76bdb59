#pragma once
// The names of a hive's transaction logs beside it.
#include <array>
#include <string>
#include <string_view>
#include <vector>

/// In the order log replay takes them: LOG1 first, as Windows does.
inline constexpr std::array<std::u16string_view, 3> kLogSuffixes{u".LOG1", u".LOG2", u".LOG"};

/// The name among `names` (a folder's entries) that is the log of `hiveName` with `suffix`:
/// exactly the hive's name and the suffix if there is one, else the first in order of those that
/// differ from them only in case (acquisitions often change it). Empty when there is none.
std::u16string logName(const std::vector<std::u16string>& names, std::u16string_view hiveName,
                       std::u16string_view suffix);
