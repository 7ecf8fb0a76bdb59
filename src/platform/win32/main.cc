// Windows entry (linked with -municode): the arguments arrive as UTF-16 already.
#include <string>
#include <vector>

#include "front/run.h"
#include "platform/win32/wide_path.h"

// Arguments are taken as typed: no wildcard expansion by the runtime ("/?" is not a pattern).
extern "C" {
int _dowildcard = 0;
}

int wmain(int argc, wchar_t** argv) {
  std::vector<std::u16string> args;
  for (int i = 1; i < argc; ++i) {
    const std::wstring_view arg(argv[i]);
    args.emplace_back(arg.begin(), arg.end());
  }
  return runKestrun(args);
}
