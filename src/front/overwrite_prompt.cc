#include "front/overwrite_prompt.h"

#include "text/case_fold.h"

#include "output/writer.h"
#include "platform/console_input.h"
#include "platform/process.h"

namespace {

constexpr char16_t kCtrlC = 3;
constexpr char16_t kBackspace = 8;
constexpr char16_t kEnter = 13;
constexpr char16_t kBell = 7;

void eraseLetter(PromptEditor& editor, std::u16string& echo) {
  if (!editor.letterShown) return;
  echo.append(u"\b \b");
  editor.letterShown = false;
}

}  // namespace

PromptStep applyPromptKey(PromptEditor& editor, char16_t code, std::u16string& echo) {
  if (editor.discardNext) {
    // The second half of a function or cursor key: whatever its code, it only erases, silently.
    editor.discardNext = false;
    eraseLetter(editor, echo);
    return PromptStep::Continue;
  }
  code = foldAz(code);  // only A to Z, as the runtime's tolower in the C locale
  if (code == 0 || code == 0xE0) {
    editor.discardNext = true;
    return PromptStep::Continue;
  }
  if (code == u'y' || code == u'n') {
    if (editor.letterShown) echo.push_back(kBackspace);
    echo.push_back(code);
    editor.letterShown = true;
    editor.answer = code == u'y';
    return PromptStep::Continue;
  }
  if (code == kEnter) return editor.letterShown ? PromptStep::Finish : PromptStep::Continue;
  if (code == kCtrlC) return PromptStep::Interrupt;
  eraseLetter(editor, echo);
  if (code != kBackspace) echo.push_back(kBell);
  return PromptStep::Continue;
}

bool askOverwrite(OutputWriter& writer, std::u16string_view question) {
  if (writer.stderrKind != StreamKind::Console) return false;
  if (!beginKeyInput()) return false;
  std::u16string prompt(question);
  prompt.append(u" (Yes/No) ");
  writeConsole(writer, prompt, LineEnd::None, StdStream::Error);

  PromptEditor editor;
  std::u16string echo;
  for (;;) {
    char16_t code = 0;
    if (!readKey(code)) {
      // The keyboard went away before an answer: keep the file.
      endKeyInput();
      return false;
    }
    echo.clear();
    const PromptStep step = applyPromptKey(editor, code, echo);
    if (!echo.empty()) echoKey(echo);
    if (step == PromptStep::Interrupt) {
      endKeyInput();
      exitProcess(0);
    }
    if (step == PromptStep::Finish) break;
  }
  endKeyInput();
  // The space stands for the letter shown after the prompt.
  prompt.push_back(u' ');
  eraseShownText(prompt);
  return editor.answer;
}
