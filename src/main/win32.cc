// Windows entry (linked with -municode): the arguments arrive as UTF-16 already.
#include "front/run.h"
#include "platform/command_line.h"

// Arguments are taken as typed: no wildcard expansion by the runtime ("/?" is not a pattern).
extern "C" {
int _dowildcard = 0;
}

int wmain(int argc, wchar_t** argv) { return runKestrun(commandArguments(argc, argv)); }
