/*
 * Detects a 32-bit process on 64-bit Windows, and ends the process.
 */
#include "platform/process.h"

#include <windows.h>

#include <cstdio>

bool runsUnderWow64() {
  BOOL wow64 = FALSE;
  return IsWow64Process(GetCurrentProcess(), &wow64) != 0 && wow64 != FALSE;
}

void exitProcess(int code) {
  // Buffered output is written first, as ExitProcess bypasses the runtime's normal exit.
  std::fflush(nullptr);
  ExitProcess(static_cast<UINT>(code));
}
