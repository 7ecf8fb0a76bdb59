/*
 * Checks that stored names decode to the right code units and compare correctly, exactly or with
 * case ignored. Names are built from byte vectors in either encoding and go through the public
 * functions.
 */
#include "hive/hive_name.h"

#include <gtest/gtest.h>

#include "support/hive_records.h"

using namespace hivebuild;
using namespace std::literals;

namespace {
// The result only views `bytes`, so the vector must outlive the name.
HiveName nameOf(const ByteVec& bytes, bool compressed) { return {bytes, compressed}; }
}  // namespace

TEST(HiveName, CompressedBytesAreCodePoints) {
  const ByteVec bytes = bytesOf({0x9F, 0xEB, 0x00, 0x0A, 0x41});
  const HiveName name = nameOf(bytes, true);
  std::u16string out;
  appendName(name, out);
  // The explicit length of 5 matters: without it the string would end at U+0000, after two units.
  EXPECT_EQ(out, std::u16string(u"\u009F\u00EB\u0000\nA", 5));
  EXPECT_EQ(nameLength(name), 5u);
  char16_t small[4] = {};
  // Four units cannot hold the five of this name, so decodeName must refuse.
  EXPECT_FALSE(decodeName(name, small));  // never cut
}

TEST(HiveName, CaseIsIgnoredAsTheRegistryIgnoresIt) {
  struct Case {
    std::u16string stored;
    std::u16string asked;
    bool equal;
  };
  const Case cases[] = {
      {u"Software", u"SOFTWARE", true},
      {u"\u00E9t\u00E9", u"\u00C9T\u00C9", true},         // Latin-1 letters
      {u"\u00FF", u"\u0178", true},                        // y diaeresis: upper case outside Latin-1
      {u"\u043A\u043B\u044E\u0447", u"\u041A\u041B\u042E\u0427", true},  // Cyrillic
      {u"\u03C3", u"\u03A3", true},                        // Greek
      {u"\u009F", u"\u0178", false},                       // a C1 control is no letter
      {u"\u0131", u"I", false},                            // dotless i never equals ASCII I
      {u"a\u0000b"s, u"A\u0000B"s, true},
      {u"a\u0000b"s, u"A\u0000C"s, false},
      {u"ab", u"abc", false},
      {u"[", u"{", false},                                 // only letters fold
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::vector<int>(c.stored.begin(), c.stored.end())));
    const ByteVec wide = nameBytes(c.stored, false);
    EXPECT_EQ(nameEqualsIgnoreCase(nameOf(wide, false), c.asked), c.equal);
    EXPECT_TRUE(nameEquals(nameOf(wide, false), c.stored));
    // The exact comparison must still tell case apart, so the expected result comes from comparing
    // the strings themselves.
    EXPECT_EQ(nameEquals(nameOf(wide, false), c.asked), c.stored == c.asked);
  }
  // The single byte widens to U+00E9 and then maps to U+00C9, so folding works on compressed names
  // too.
  const ByteVec compressed = bytesOf({0xE9});
  EXPECT_TRUE(nameEqualsIgnoreCase(nameOf(compressed, true), u"\u00C9"));
}
