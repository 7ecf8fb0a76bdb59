/*
 * Drives applyPromptKey through a table of key sequences and checks what the console would have
 * been sent, the last step and the answer. Each row starts with a new PromptEditor and an empty
 * echo, so rows cannot influence one another. Within a row the echo is never cleared, unlike in
 * askOverwrite, so the expected text is the whole exchange in order.
 */
#include "front/overwrite_prompt.h"

#include <gtest/gtest.h>

#include <string>

#include "text/utf.h"

namespace {

struct KeysRow {
  const char* what;
  std::u16string keys;  // the codes as the console hands them out, in order
  std::u16string echo;  // everything written after the question
  PromptStep end;       // the step after the last key
  bool answer;          // checked when `end` is Finish
};

// Spells out backspace and bell, so that a failed comparison prints "y<BS> <BS>" instead of moving
// the cursor or ringing.
std::string visible(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) {
    if (c == u'\b') {
      out += "<BS>";
    } else if (c == 7) {
      out += "<BEL>";
    } else {
      out += toUtf8(std::u16string(1, c));
    }
  }
  return out;
}

}  // namespace

TEST(OverwritePrompt, KeyRules) {
  const char16_t up[] = {0xE0, 0x48};
  const char16_t f1[] = {0x00, 0x3B};
  const std::u16string arrow(up, 2);
  // The explicit length keeps the key whole: `f1` begins with 0, where a string built from the
  // bare pointer would end, empty.
  const std::u16string function(f1, 2);
  const KeysRow rows[] = {
      {"y then Enter", u"y\r", u"y", PromptStep::Finish, true},
      {"capital Y echoes y", u"Y\r", u"y", PromptStep::Finish, true},
      {"n then Enter", u"N\r", u"n", PromptStep::Finish, false},
      {"n replaces y", u"yn\r", u"y\bn", PromptStep::Finish, false},
      {"y replaces y", u"yy\r", u"y\by", PromptStep::Finish, true},
      {"Enter alone does nothing", u"\r\ry\r", u"y", PromptStep::Finish, true},
      {"Backspace erases without a bell", u"y\b", u"y\b \b", PromptStep::Continue, false},
      {"Backspace with nothing shown is silent", u"\b\b", u"", PromptStep::Continue, false},
      {"Enter after an erase waits for a letter", u"y\b\rn\r", u"y\b \bn", PromptStep::Finish, false},
      {"other key erases and rings", u"yx", u"y\b \b\a", PromptStep::Continue, false},
      {"other key with nothing shown rings", u"x", u"\a", PromptStep::Continue, false},
      {"Escape is an other key", u"y\x1b", u"y\b \b\a", PromptStep::Continue, false},
      {"non-ASCII letter is an other key", u"n\u00ff", u"n\b \b\a", PromptStep::Continue, false},
      {"cursor key erases without a bell", u"y" + arrow + u"\r", u"y\b \b", PromptStep::Continue, false},
      {"function key erases without a bell", u"n" + function, u"n\b \b", PromptStep::Continue, false},
      {"extended key with nothing shown is silent", arrow + function, u"", PromptStep::Continue, false},
      {"the key after U+00E0 is discarded", u"n\u00e0y\r", u"n\b \b", PromptStep::Continue, false},
      {"a discarded y shows nothing", u"\u00e0yn\r", u"n", PromptStep::Finish, false},
      {"Ctrl+C ends at once", u"y\x03", u"y", PromptStep::Interrupt, false},
      {"Ctrl+C as a second half is discarded", u"\u00e0\x03y\r", u"y", PromptStep::Finish, true},
      {"Ctrl+J is not Enter", u"y\n", u"y\b \b\a", PromptStep::Continue, false},
  };
  for (const KeysRow& row : rows) {
    SCOPED_TRACE(row.what);
    PromptEditor editor;
    std::u16string echo;
    PromptStep step = PromptStep::Continue;
    for (char16_t key : row.keys) {
      // Checked before each key, so only a row's last key may finish or interrupt; a failure here
      // leaves the test with the later rows untried.
      ASSERT_EQ(step, PromptStep::Continue) << "keys left after the prompt ended";
      step = applyPromptKey(editor, key, echo);
    }
    EXPECT_EQ(visible(echo), visible(row.echo));
    EXPECT_EQ(step, row.end);
    // An erase hides the letter but leaves `answer` alone: after "y" and Backspace it is still
    // true, though that row says false. Only Finish gives it meaning.
    if (row.end == PromptStep::Finish) {
      EXPECT_EQ(editor.answer, row.answer);
    }
  }
}
