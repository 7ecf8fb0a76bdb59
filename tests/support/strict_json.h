#pragma once
// A strict check of one JSON text (RFC 8259), for the fuzz target and the tests: one value with
// optional whitespace around it, no trailing commas, no repeated field in an object, no raw
// control character in a string, no unpaired surrogate outside an escape (it could not be written
// as UTF-8), numbers in the grammar's own form only. Header-only, so that the fuzz build, which
// has no test support library, can include it.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace strictjson {

struct Parser {
  std::u16string_view text;
  std::size_t at = 0;
  unsigned depth = 0;

  [[nodiscard]] bool more() const { return at < text.size(); }
  [[nodiscard]] char16_t peek() const { return more() ? text[at] : u'\0'; }
  void skipSpace() {
    while (more() && (peek() == u' ' || peek() == u'\t' || peek() == u'\n' || peek() == u'\r')) ++at;
  }
  bool take(char16_t c) {
    if (peek() != c || !more()) return false;
    ++at;
    return true;
  }
  bool literal(std::u16string_view word) {
    if (text.substr(at, word.size()) != word) return false;
    at += word.size();
    return true;
  }
  static bool digit(char16_t c) { return c >= u'0' && c <= u'9'; }
  static bool hex(char16_t c) { return digit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

  bool digits() {
    if (!digit(peek())) return false;
    while (digit(peek())) ++at;
    return true;
  }
  bool number() {
    (void)take(u'-');
    if (take(u'0')) {
      if (digit(peek())) return false;
    } else if (!digits()) {
      return false;
    }
    if (take(u'.') && !digits()) return false;
    if (take(u'e') || take(u'E')) {
      if (!take(u'+')) (void)take(u'-');
      if (!digits()) return false;
    }
    return true;
  }
  bool string(std::u16string* out) {
    if (!take(u'"')) return false;
    while (more()) {
      const char16_t c = text[at++];
      if (c == u'"') return true;
      if (c < 0x20) return false;
      if (c >= 0xD800 && c <= 0xDBFF) {
        if (!more() || text[at] < 0xDC00 || text[at] > 0xDFFF) return false;
        if (out != nullptr) out->push_back(c);
        if (out != nullptr) out->push_back(text[at]);
        ++at;
        continue;
      }
      if (c >= 0xDC00 && c <= 0xDFFF) return false;
      if (c != u'\\') {
        if (out != nullptr) out->push_back(c);
        continue;
      }
      if (!more()) return false;
      const char16_t e = text[at++];
      if (e == u'u') {
        if (text.size() - at < 4 || !std::all_of(text.begin() + static_cast<std::ptrdiff_t>(at),
                                                 text.begin() + static_cast<std::ptrdiff_t>(at + 4), hex)) {
          return false;
        }
        char16_t unit = 0;
        for (std::size_t i = 0; i < 4; ++i) {
          const char16_t h = text[at + i];
          const int nibble = digit(h) ? h - u'0' : (h | 0x20) - u'a' + 10;
          unit = static_cast<char16_t>(unit * 16 + nibble);
        }
        if (out != nullptr) out->push_back(unit);
        at += 4;
      } else if (const std::size_t which = std::u16string_view(u"\"\\/bfnrt").find(e);
                 which != std::u16string_view::npos) {
        if (out != nullptr) out->push_back(u"\"\\/\b\f\n\r\t"[which]);
      } else {
        return false;
      }
    }
    return false;
  }
  bool value() {
    if (++depth > 64) return false;
    skipSpace();
    bool ok = false;
    const char16_t c = peek();
    if (c == u'{') {
      ok = object();
    } else if (c == u'[') {
      ok = array();
    } else if (c == u'"') {
      ok = string(nullptr);
    } else if (c == u't') {
      ok = literal(u"true");
    } else if (c == u'f') {
      ok = literal(u"false");
    } else if (c == u'n') {
      ok = literal(u"null");
    } else {
      ok = number();
    }
    skipSpace();
    --depth;
    return ok;
  }
  bool object() {
    ++at;  // '{'
    skipSpace();
    if (take(u'}')) return true;
    std::vector<std::u16string> names;
    for (;;) {
      skipSpace();
      std::u16string name;
      if (!string(&name)) return false;
      if (std::find(names.begin(), names.end(), name) != names.end()) return false;
      names.push_back(std::move(name));
      skipSpace();
      if (!take(u':') || !value()) return false;
      if (take(u'}')) return true;
      if (!take(u',')) return false;
    }
  }
  bool array() {
    ++at;  // '['
    skipSpace();
    if (take(u']')) return true;
    for (;;) {
      if (!value()) return false;
      if (take(u']')) return true;
      if (!take(u',')) return false;
    }
  }
};

/// True when `text` is exactly one JSON value, as described above.
[[nodiscard]] inline bool isStrictJson(std::u16string_view text) {
  Parser p{text};
  return p.value() && !p.more();
}

}  // namespace strictjson
