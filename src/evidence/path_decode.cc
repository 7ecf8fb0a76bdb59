/*
 * Escaped bytes gather in a run that is decoded as a whole at the next plain character or the end,
 * since one UTF-8 character may span several escapes: "%C3%A9" is one "é".
 */
#include "evidence/path_decode.h"

#include "text/utf.h"

namespace {

int hexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

}  // namespace

std::u16string decodeComponent(std::u16string_view component) {
  std::u16string out;
  std::string run;
  auto flush = [&] {
    if (!run.empty()) out.append(decodeUtf8(run));
    run.clear();
  };
  for (std::size_t i = 0; i < component.size(); ++i) {
    // The length test comes first, so "%4" at the end is kept as text.
    if (component[i] == u'%' && i + 2 < component.size() && hexValue(component[i + 1]) >= 0 &&
        hexValue(component[i + 2]) >= 0) {
      run.push_back(static_cast<char>(hexValue(component[i + 1]) * 16 + hexValue(component[i + 2])));
      i += 2;
      continue;
    }
    flush();
    out.push_back(component[i]);
  }
  flush();
  return out;
}
