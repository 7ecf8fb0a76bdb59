#include "platform/posix/locale_env.h"

#include <langinfo.h>
#include <locale.h>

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

// The character set a locale name implies when the machine does not have that locale: the
// codeset it names, else glibc's default for the language.
std::string charsetOfName(std::string locale) {
  const auto at = locale.find('@');
  if (at != std::string::npos) locale.resize(at);
  const auto dot = locale.find('.');
  if (dot != std::string::npos) return locale.substr(dot + 1);
  if (locale == "C" || locale == "POSIX") return "ASCII";
  if (locale.rfind("ja", 0) == 0) return "EUC-JP";
  return "ISO-8859-1";
}

}  // namespace

std::string iconvCharset(const std::string& codeset) {
  const std::string key = squeezeLower(codeset);
  if (key == "utf8") return "UTF-8";
  // Shift_JIS locales are read as the Windows code page: byte 0x5C is the backslash that
  // separates key names, where strict JIS would make it a yen sign (and 0x7E an overline).
  if (key == "sjis" || key == "shiftjis" || key == "cp932" || key == "windows31j" || key == "mskanji") {
    return "CP932";
  }
  if (key == "eucjp" || key == "ujis") return "EUC-JP";
  return codeset;
}

const std::string& localeCharset() {
  // The locale's own character set where the machine has the locale; otherwise what its name says.
  static const std::string charset = [] {
    std::string codeset;
    const locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (locale != static_cast<locale_t>(nullptr)) {
      codeset = nl_langinfo_l(CODESET, locale);
      freelocale(locale);
    }
    if (codeset.empty()) codeset = charsetOfName(localeFor("LC_CTYPE"));
    return iconvCharset(codeset);
  }();
  return charset;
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
