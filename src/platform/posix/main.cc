// POSIX entry: arguments arrive as bytes in the locale's character set and are decoded to UTF-16
// without loss, so that file names reach the file system as typed (see native_text.h).
#include <string>
#include <vector>

#include "front/run.h"
#include "platform/posix/locale_env.h"
#include "platform/posix/native_text.h"

int main(int argc, char** argv) {
  std::vector<std::u16string> args;
  for (int i = 1; i < argc; ++i) args.push_back(decodeNative(argv[i], localeCharset()));
  return runKestrun(args);
}
