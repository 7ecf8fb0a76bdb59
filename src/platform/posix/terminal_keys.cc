/*
 * Turns raw terminal bytes into console key codes, one key at a time, and counts the rows a
 * wrapped text covers. decodeTerminalKey picks a decoder by the first byte; the next key starts
 * key.used bytes further on. A false return leaves the key unwritten and means that the same bytes
 * must be offered again, with more behind them or with moreMayCome false to force a result.
 */
#include "platform/posix/terminal_keys.h"

#include <cstdint>

#include "platform/text_codec.h"
#include "text/utf.h"

namespace {

constexpr unsigned char kEscape = 0x1B;
constexpr char16_t kExtended = 0xE0;
constexpr char16_t kReplacement = 0xFFFD;
// A control sequence longer than this is no key a terminal sends: end it there.
constexpr std::size_t kMaxSequence = 32;

unsigned char byteAt(std::string_view bytes, std::size_t i) { return static_cast<unsigned char>(bytes[i]); }

void single(TerminalKey& key, std::size_t used, char16_t code) {
  key.used = used;
  key.codes[0] = code;
  key.codes[1] = 0;
  key.count = 1;
}

// The count of 2 tells this key from a typed U+00E0, which has the same first code but a count of
// 1.
void extended(TerminalKey& key, std::size_t used, unsigned char final) {
  key.used = used;
  key.codes[0] = kExtended;
  key.codes[1] = final;
  key.count = 2;
}

// ESC [ parameters intermediates final (ECMA-48), and the Linux console's ESC [ [ letter.
bool decodeCsi(std::string_view bytes, bool moreMayCome, TerminalKey& key) {
  if (bytes.size() > 2 && bytes[2] == '[') {
    if (bytes.size() > 3) {
      extended(key, 4, byteAt(bytes, 3));
      return true;
    }
    if (moreMayCome) return false;
    extended(key, 3, '[');
    return true;
  }
  for (std::size_t i = 2; i < bytes.size() && i < kMaxSequence; ++i) {
    const unsigned char c = byteAt(bytes, i);
    if (c >= 0x40 && c <= 0x7E) {
      extended(key, i + 1, c);
      return true;
    }
    // The breaking byte is left for the next call: ESC [ 1 CR gives a key of three bytes with code
    // '1', then CR as its own key.
    if (c < 0x20 || c > 0x3F) {
      // Not part of a sequence: the key ends before it.
      extended(key, i, byteAt(bytes, i - 1));
      return true;
    }
  }
  // At the limit the key ends even if more may come, so a sequence without a final byte cannot
  // keep the caller waiting forever.
  if (moreMayCome && bytes.size() < kMaxSequence) return false;
  const std::size_t used = bytes.size() < kMaxSequence ? bytes.size() : kMaxSequence;
  extended(key, used, byteAt(bytes, used - 1));
  return true;
}

bool decodeEscape(std::string_view bytes, bool moreMayCome, TerminalKey& key) {
  if (bytes.size() == 1) {
    if (moreMayCome) return false;
    single(key, 1, kEscape);
    return true;
  }
  if (bytes[1] == '[') return decodeCsi(bytes, moreMayCome, key);
  if (bytes[1] == 'O') {
    if (bytes.size() > 2) {
      extended(key, 3, byteAt(bytes, 2));
      return true;
    }
    if (moreMayCome) return false;
    extended(key, 2, 'O');
    return true;
  }
  // Escape followed by an ordinary key (Alt+key): Escape counts alone, the key comes next.
  single(key, 1, kEscape);
  return true;
}

bool decodeUtf8Key(std::string_view bytes, bool moreMayCome, TerminalKey& key) {
  const unsigned char lead = byteAt(bytes, 0);
  std::size_t need = 0;
  std::uint32_t value = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
    value = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    value = lead & 0x0Fu;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    value = lead & 0x07u;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    single(key, 1, kReplacement);
    return true;
  }
  for (std::size_t i = 1; i <= need; ++i) {
    if (i >= bytes.size()) {
      if (moreMayCome) return false;
      single(key, i, kReplacement);
      return true;
    }
    const unsigned char c = byteAt(bytes, i);
    // Only the first continuation byte has the narrowed range. A bad byte is not consumed, as it
    // may begin the next key: E6 then 'y' gives U+FFFD with one byte used.
    if (c < (i == 1 ? low : 0x80) || c > (i == 1 ? high : 0xBF)) {
      single(key, i, kReplacement);
      return true;
    }
    // Six bits per byte: E6 97 A5 goes from 0x6 to 0x197 to 0x65E5.
    value = (value << 6) | (c & 0x3Fu);
  }
  if (value < 0x10000) {
    single(key, need + 1, static_cast<char16_t>(value));
    return true;
  }
  key.used = need + 1;
  key.codes[0] = highSurrogateOf(value);
  key.codes[1] = lowSurrogateOf(value);
  key.count = 2;
  return true;
}

}  // namespace

bool decodeTerminalKey(std::string_view bytes, bool moreMayCome, TerminalInput input, TerminalKey& key) {
  const unsigned char first = byteAt(bytes, 0);
  // Tested before the other cases, so the erase byte gives Backspace whatever its value.
  if (input.eraseChar != 0 && first == input.eraseChar) {
    single(key, 1, u'\b');
    return true;
  }
  if (first == kEscape) return decodeEscape(bytes, moreMayCome, key);
  if (first >= 0x80 && input.utf8) return decodeUtf8Key(bytes, moreMayCome, key);
  single(key, 1, first);
  return true;
}

std::size_t wrappedRowsBelowFirst(std::u16string_view text, std::size_t width) {
  if (width == 0) return 0;
  std::size_t row = 0;
  std::size_t column = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::size_t length = 1;
    if (isHighSurrogate(text[i]) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) length = 2;
    const std::size_t cells = consoleColumns(text.substr(i, length));
    i += length - 1;
    // A character moves whole: after nine cells of ten, a two-cell one starts row 1. At column 0
    // it stays, so a character wider than the terminal adds no empty row.
    if (column + cells > width && column > 0) {
      ++row;
      column = 0;
    }
    column += cells;
  }
  return row;
}
