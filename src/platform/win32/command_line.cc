#include "platform/command_line.h"

// Arguments arrive as UTF-16 and "/" begins only options: the grammar stays as it always was.
CommandLineConventions commandLineConventions() { return {}; }

std::vector<std::u16string> commandArguments(int argc, wchar_t** argv) {
  std::vector<std::u16string> args;
  for (int i = 1; i < argc; ++i) {
    const std::wstring_view arg(argv[i]);
    args.emplace_back(arg.begin(), arg.end());
  }
  return args;
}

bool holdsUndecodedBytes(std::u16string_view) { return false; }
