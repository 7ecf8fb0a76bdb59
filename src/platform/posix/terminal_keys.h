#pragma once
// Pure helpers of the POSIX keyboard: terminal bytes to console key codes, and the rows a text
// covers on a terminal that wraps it.
#include <cstddef>
#include <string_view>

/// One key decoded from terminal input.
struct TerminalKey {
  std::size_t used = 0;         ///< bytes of the input the key took (at least 1)
  char16_t codes[2] = {0, 0};   ///< the codes the console would hand out for it
  std::size_t count = 0;        ///< 1, or 2 for a function or cursor key or a surrogate pair
};

/// How the terminal's bytes are read.
struct TerminalInput {
  bool utf8 = true;               ///< bytes of 0x80 and above are UTF-8, else one character each
  unsigned char eraseChar = 0x7F; ///< the byte the Backspace key sends (0: none)
};

/// Decodes the first key of `bytes` (not empty). A function or cursor key arrives as an escape
/// sequence and becomes 0xE0 and the sequence's final byte; Escape alone stays 27. False when
/// `bytes` holds only the start of a key and `moreMayCome`; never false otherwise.
[[nodiscard]] bool decodeTerminalKey(std::string_view bytes, bool moreMayCome, TerminalInput input,
                                     TerminalKey& key);

/// The number of rows below the first that `text` reaches when written from column 0 of a
/// terminal `width` columns wide. A double-width character that does not fit in the last column
/// moves to the next row; a text that fills its last row exactly leaves the cursor on that row.
[[nodiscard]] std::size_t wrappedRowsBelowFirst(std::u16string_view text, std::size_t width);
