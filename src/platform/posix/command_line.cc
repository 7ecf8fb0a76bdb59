/*
 * Decodes argv to UTF-16 so that bytes the locale cannot decode survive as escapes, which
 * holdsUndecodedBytes finds by scanning.
 */
#include "platform/command_line.h"

#include "platform/posix/locale_env.h"
#include "platform/posix/native_text.h"

CommandLineConventions commandLineConventions() {
  return {.slashPaths = true, .longOptions = true, .dashOptions = true};
}

std::vector<std::u16string> commandArguments(int argc, char** argv) {
  std::vector<std::u16string> args;
  // Index 0 is the program's name; an argc of 0 gives an empty list.
  for (int i = 1; i < argc; ++i) args.push_back(decodeNative(argv[i], localeCharset()));
  return args;
}

bool holdsUndecodedBytes(std::u16string_view argument) {
  for (std::size_t i = 0; i < argument.size(); ++i) {
    if (isEscapedByte(argument, i)) return true;
  }
  return false;
}
