#pragma once
// The overwrite question: a one-letter line editor on the standard-error console.
#include <cstdint>
#include <string>
#include <string_view>

struct OutputWriter;

/// What the prompt shows and means so far.
struct PromptEditor {
  bool letterShown = false;  ///< "y" or "n" stands after the question
  bool answer = false;       ///< true for Yes; meaningful once a letter was shown
  bool discardNext = false;  ///< the first half of a function or cursor key was read
};

enum class PromptStep : std::uint8_t {
  Continue,   ///< read the next key
  Finish,     ///< Enter with a letter shown: `answer` holds the verdict
  Interrupt,  ///< Ctrl+C: the process ends at once with exit code 0
};

/// Applies one key code as the console hands it out (extended keys as 0 or 0xE0 and a second
/// code) and appends what the console must show in reply to `echo`.
[[nodiscard]] PromptStep applyPromptKey(PromptEditor& editor, char16_t code, std::u16string& echo);

/// Asks `question` on the standard-error console; true for Yes. No console or no keyboard: No.
[[nodiscard]] bool askOverwrite(OutputWriter& writer, std::u16string_view question);
