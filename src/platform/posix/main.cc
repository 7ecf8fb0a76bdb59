// POSIX entry: arguments arrive in the locale's character set and are decoded to UTF-16.
#include <clocale>
#include <string>
#include <vector>

#include "front/run.h"
#include "platform/posix/locale_env.h"
#include "platform/utf.h"

int main(int argc, char** argv) {
  std::vector<std::u16string> args;
  const bool utf8 = localeCharset() == "UTF-8";
  for (int i = 1; i < argc; ++i) {
    std::string_view arg(argv[i]);
    if (utf8) {
      args.push_back(decodeUtf8(arg));
    } else {
      std::u16string wide;  // Latin-1 style widening keeps every byte distinct
      for (char c : arg) wide.push_back(static_cast<unsigned char>(c));
      args.push_back(wide);
    }
  }
  return runKestrun(args);
}
