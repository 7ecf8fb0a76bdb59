#pragma once
#include <string_view>

struct OutputWriter;

/// Asks `question` on the standard-error console; true for Yes.
[[nodiscard]] bool askOverwrite(OutputWriter& writer, std::u16string_view question);
