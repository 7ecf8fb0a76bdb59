#pragma once
// The locale of the environment: its character set and the language of its messages.
#include <string>

/// The value that decides `category` ("LC_CTYPE" or "LC_MESSAGES"): LC_ALL, else the category, else LANG.
std::string localeFor(const char* category);

/// iconv name of the character set of the LC_CTYPE locale ("UTF-8", "CP932", "EUC-JP", ...),
/// taken once per run.
const std::string& localeCharset();

/// The iconv name kestrun uses for the character set `codeset` names.
std::string iconvCharset(const std::string& codeset);

/// 65001 for UTF-8, 932 for Shift_JIS/CP932, else 0.
unsigned codePageOfCharset(const std::string& charset);
