/*
 * Round-trips valid text between UTF-16 and UTF-8, and checks that malformed input yields U+FFFD.
 */
#include "output/utf.h"

#include <gtest/gtest.h>

using namespace std::literals;

TEST(Utf8, EncodesAndDecodesEveryWidthAndKeepsNul) {
  const std::u16string text = u"a\u0000\u00E9\u65E5\U0001F600z"s;
  const std::string bytes = toUtf8(text);
  EXPECT_EQ(bytes, "a\0\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80z"s);
  EXPECT_EQ(decodeUtf8(bytes), text);
}

TEST(Utf8, LoneSurrogatesAndBadBytesBecomeReplacement) {
  EXPECT_EQ(toUtf8(u"\xD800x"), "\xEF\xBF\xBDx");
  EXPECT_EQ(decodeUtf8("\xFFx\xC3"), u"\uFFFDx\uFFFD");
  // ED A0 80 would encode surrogate D800, which UTF-8 forbids, so each byte is replaced
  // separately.
  EXPECT_EQ(decodeUtf8("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");
}
