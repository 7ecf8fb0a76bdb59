#pragma once
#include <cstdint>

/// True when a 32-bit process runs on 64-bit Windows; always false elsewhere.
bool runsUnderWow64();

/// Ends the process at once with `code` (used by Ctrl+C at the overwrite prompt).
[[noreturn]] void exitProcess(int code);
