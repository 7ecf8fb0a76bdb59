#pragma once
#include <string>
#include <string_view>

#include "front/diagnostic.h"

struct OutputWriter;

/// Forms the full path of the output-file argument and checks its folder and name.
/// On success `fullPathOut` holds the full path; otherwise `error` says why.
[[nodiscard]] bool checkOutputPath(std::u16string_view argument, std::u16string& fullPathOut, Diagnostic& error);

/// Asks before overwriting an existing `path` (unless `askFirst` is false), opens it and hands it
/// to the writer. False when the run ends here (the answer No, or a failure that has been reported
/// in `language`).
[[nodiscard]] bool openOutputFile(OutputWriter& writer, std::u16string_view path, bool askFirst, UiLanguage language);
