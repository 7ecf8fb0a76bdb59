#include "platform/command_line.h"

#include "platform/posix/native_text.h"

CommandLineConventions commandLineConventions() { return {.slashPaths = true, .longOptions = true}; }

bool holdsUndecodedBytes(std::u16string_view argument) {
  for (std::size_t i = 0; i < argument.size(); ++i) {
    if (isEscapedByte(argument, i)) return true;
  }
  return false;
}
