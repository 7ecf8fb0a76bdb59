#include "platform/posix/locale_env.h"

#include <cstdlib>

#include "platform/locale.h"

std::string localeFor(const char* category) {
  for (const char* name : {"LC_ALL", category, "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return "C";
}

namespace {

std::string squeezeLower(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '-' || c == '_') continue;
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

}  // namespace

std::string localeCharset() {
  std::string locale = localeFor("LC_CTYPE");
  const auto at = locale.find('@');
  if (at != std::string::npos) locale.resize(at);
  const auto dot = locale.find('.');
  if (dot != std::string::npos) {
    const std::string set = locale.substr(dot + 1);
    const std::string key = squeezeLower(set);
    if (key == "utf8") return "UTF-8";
    if (key == "sjis" || key == "shiftjis" || key == "cp932" || key == "windows31j" || key == "mskanji") {
      return "CP932";
    }
    if (key == "eucjp" || key == "ujis") return "EUC-JP";
    return set;
  }
  if (locale == "C" || locale == "POSIX") return "ASCII";
  if (locale.rfind("ja", 0) == 0) return "EUC-JP";
  return "ISO-8859-1";
}

unsigned codePageOfCharset(const std::string& charset) {
  if (charset == "UTF-8") return 65001;
  if (charset == "CP932") return 932;
  return 0;
}

std::uint16_t userUiLanguage() {
  const std::string locale = localeFor("LC_MESSAGES");
  return locale.rfind("ja", 0) == 0 ? kLangJapanese : 0x0409;
}
