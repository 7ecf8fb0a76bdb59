#pragma once
// The locale of the environment, read from the variables alone, so that the result does not
// depend on which locales the machine happens to have generated.
#include <string>

/// The value that decides `category` ("LC_CTYPE" or "LC_MESSAGES"): LC_ALL, else the category, else LANG.
std::string localeFor(const char* category);

/// iconv name of the character set of the LC_CTYPE locale ("UTF-8", "CP932", "EUC-JP", ...).
std::string localeCharset();

/// 65001 for UTF-8, 932 for Shift_JIS/CP932, else 0.
unsigned codePageOfCharset(const std::string& charset);
