/*
 * Checks that different spellings of one character set, such as utf8 and UTF-8, give one iconv
 * name, and that ISO-8859-1 and ANSI_X3.4-1968 pass unchanged.
 */
#include "platform/posix/locale_env.h"

#include <gtest/gtest.h>

TEST(LocaleEnv, CharsetNamesMapToTheConversionKestrunUses) {
  const std::pair<const char*, const char*> cases[] = {
      {"UTF-8", "UTF-8"},   {"utf8", "UTF-8"},     {"SHIFT_JIS", "CP932"}, {"sjis", "CP932"},
      {"eucJP", "EUC-JP"},  {"ujis", "EUC-JP"},    {"ISO-8859-1", "ISO-8859-1"},
      {"ANSI_X3.4-1968", "ANSI_X3.4-1968"},
  };
  for (const auto& [codeset, expected] : cases) {
    SCOPED_TRACE(codeset);
    EXPECT_EQ(iconvCharset(codeset), expected);
  }
}
