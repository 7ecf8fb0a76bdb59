#pragma once
// Keyboard input and cursor control for the overwrite prompt on the standard-error console.
// One implementation per OS (posix/, win32/). The key rules themselves live in the front end.
#include <string_view>

/// Readies the keyboard for single keys without echo (raw mode on a terminal). False when there
/// is no keyboard to read; nothing is changed then.
[[nodiscard]] bool beginKeyInput();

/// Gives the keyboard back in the mode it had before beginKeyInput.
void endKeyInput();

/// Reads one key without echo, as the console hands keys out one code at a time: a character
/// key as its UTF-16 code unit; a function or cursor key as two codes, 0 or 0xE0 first.
/// False when the keyboard is gone (end of input or a read error); `code` is untouched then.
[[nodiscard]] bool readKey(char16_t& code);

/// Writes the prompt's echo (letters, backspaces, spaces, the bell) at the console's cursor.
void echoKey(std::u16string_view text);

/// Blanks `shown`, the text just written from column 0 of the standard-error console up to the
/// cursor (wrapped over as many lines as it took), and puts the cursor where that text began.
void eraseShownText(std::u16string_view shown);
