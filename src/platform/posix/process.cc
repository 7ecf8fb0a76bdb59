/*
 * Ends the process without atexit handlers or static destructors, flushing the C streams first.
 */
#include "platform/process.h"

#include <cstdio>
#include <cstdlib>

bool runsUnderWow64() { return false; }

void exitProcess(int code) {
  std::fflush(nullptr);
  std::_Exit(code);
}
