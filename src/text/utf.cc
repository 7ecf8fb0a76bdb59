/*
 * Converts between UTF-16 and UTF-8, replacing what is malformed with U+FFFD instead of failing.
 * Encoding goes through putUtf8, which copies ASCII runs in blocks and falls back to single code
 * points; appendUtf8 only manages the string around it. Decoding works a character at a time and
 * moves on by one byte after an error.
 */
#include "text/utf.h"

#include <cstdint>
#include <cstring>

#include "text/simd_units.h"

namespace {

// Tests all 16 bits, not just the low byte: U+0141 has the low byte 0x41 but fails on its high
// bits.
inline bool allAscii(Units8 units) {
  const Units8 high = units & static_cast<std::uint16_t>(0xFF80);
  std::uint64_t bits[2];
  std::memcpy(bits, &high, sizeof bits);
  return (bits[0] | bits[1]) == 0;
}

// Writes the 16 units at `units`, all ASCII, as 16 bytes.
inline void putAscii16(char* p, const char16_t* units) {
  Units16 wide;
  std::memcpy(&wide, units, sizeof wide);
  const Bytes16 narrow = __builtin_convertvector(wide, Bytes16);
  std::memcpy(p, &narrow, sizeof narrow);
}

}  // namespace

void appendUtf8(std::u16string_view text, std::string& out) {
  // Size for the worst case once, write through a pointer, then cut to what was written.
  const std::size_t start = out.size();
  // A surrogate pair reserves 6 bytes and writes 4; the second resize drops the other 2.
  out.resize(start + text.size() * kMaxUtf8PerUnit);
  char* const end = putUtf8(out.data() + start, text);
  out.resize(static_cast<std::size_t>(end - out.data()));
}

char* putUtf8(char* p, std::u16string_view text) {
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    if constexpr (kLittleEndian) {
      // Runs of ASCII, the bulk of a listing, 32 units at a time, then 8 at a time up to the
      // next other unit: tested together, then narrowed to bytes (pand and packuswb on x86-64).
      while (i + 32 <= n) {
        Units8 a;
        Units8 b;
        Units8 c;
        Units8 d;
        std::memcpy(&a, text.data() + i, sizeof a);
        std::memcpy(&b, text.data() + i + 8, sizeof b);
        std::memcpy(&c, text.data() + i + 16, sizeof c);
        std::memcpy(&d, text.data() + i + 24, sizeof d);
        // Nothing has been written yet, so the 8-unit loop can take the same units again and copy
        // the ASCII before the odd one.
        if (!allAscii(a | b | c | d)) break;
        putAscii16(p, text.data() + i);
        putAscii16(p + 16, text.data() + i + 16);
        p += 32;
        i += 32;
      }
      while (i + 8 <= n) {
        Units8 units;
        std::memcpy(&units, text.data() + i, sizeof units);
        if (!allAscii(units)) break;
        const Bytes8 narrow = __builtin_convertvector(units, Bytes8);
        std::memcpy(p, &narrow, sizeof narrow);
        p += 8;
        i += 8;
      }
      // The block loops may have used up the text, and the read below has no check of its own.
      if (i == n) break;
    }
    char32_t c = text[i++];
    if (c < 0x80) {
      *p++ = static_cast<char>(c);
      continue;
    }
    if (c >= 0xD800 && c <= 0xDFFF) {
      // `i` is already past the first unit. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
      if (c <= 0xDBFF && i < n && isLowSurrogate(text[i])) {
        c = codePointOfPair(static_cast<char16_t>(c), text[i]);
        ++i;
      } else {
        // The next unit is not consumed, so it is still encoded in its own right.
        c = 0xFFFD;
      }
    }
    p = putUtf8CodePoint(p, c);
  }
  return p;
}

std::u16string decodeUtf8(std::string_view bytes) {
  std::u16string out;
  // Enough for any input, as no sequence yields more units than it has bytes.
  out.reserve(bytes.size());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    std::uint32_t c = 0xFFFD;
    std::size_t len = 1;
    if (b0 < 0x80) {
      c = b0;
    } else {
      std::size_t need = 0;
      std::uint32_t min = 0;
      // `min` is the smallest value that needs this length: C0 80 decodes to 0, below 0x80, and is
      // refused as overlong.
      if ((b0 & 0xE0) == 0xC0) { need = 1; c = b0 & 0x1Fu; min = 0x80; }
      else if ((b0 & 0xF0) == 0xE0) { need = 2; c = b0 & 0x0Fu; min = 0x800; }
      else if ((b0 & 0xF8) == 0xF0) { need = 3; c = b0 & 0x07u; min = 0x10000; }
      bool ok = need > 0;
      for (std::size_t k = 1; ok && k <= need; ++k) {
        if (i + k >= n) { ok = false; break; }
        const auto b = static_cast<unsigned char>(bytes[i + k]);
        if ((b & 0xC0) != 0x80) { ok = false; break; }
        c = (c << 6) | (b & 0x3Fu);
      }
      // On failure `len` stays 1, so the bytes after the lead are examined again: ED A0 80, an
      // encoded surrogate, gives three U+FFFD.
      if (ok && c >= min && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF)) {
        len = need + 1;
      } else {
        c = 0xFFFD;
      }
    }
    if (c >= 0x10000) {
      out.push_back(highSurrogateOf(c));
      out.push_back(lowSurrogateOf(c));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
    i += len;
  }
  return out;
}
