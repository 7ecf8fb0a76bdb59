#include "evidence/path_decode.h"

#include <gtest/gtest.h>

#include "text/utf.h"

namespace {

TEST(PathDecode, RunsOfEscapedBytesAreUtf8) {
  struct Case {
    std::u16string_view encoded;
    std::u16string_view decoded;
  };
  const Case cases[] = {
      {u"%5C%5C.%5CC%3A", u"\\\\.\\C:"},  // as Velociraptor names a volume
      {u"Users", u"Users"},
      {u"%C3%A9lodie", u"élodie"},
      {u"%c3%a9", u"é"},                   // either case of hex digit
      {u"100%", u"100%"},                  // "%" without two hex digits stays
      {u"%4", u"%4"},
      {u"%zz%41", u"%zzA"},
      {u"a%20b%2", u"a b%2"},
      {u"%FF", u"\uFFFD"},                 // a byte that is no UTF-8 stays visible as a replacement
  };
  for (const Case& c : cases) {
    std::string shown;
    appendUtf8(c.encoded, shown);
    SCOPED_TRACE(shown);
    EXPECT_EQ(decodeComponent(c.encoded), c.decoded);
  }
}

}  // namespace
