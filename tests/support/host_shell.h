#pragma once
// Runs a command of the machine's own shell for the tests that check against other programs
// (hivexsh, reglookup). The Windows build's tests run under Wine, where std::system reaches
// cmd.exe, which has no "command -v" and no such program on its PATH: there the command goes to
// the host's /bin/sh through Wine's "start /unix", and its files live under Z:\tmp, which is the
// host's /tmp.
#include <filesystem>
#include <string>

/// A folder for files the host's shell reads or writes (the system's temporary folder, Z:\tmp under
/// Wine).
std::filesystem::path hostTempDirectory();

/// `path` (under hostTempDirectory) as the host's shell names it.
std::string hostPath(const std::filesystem::path& path);

/// Runs `command` with the host's /bin/sh and waits for it: 0 when it ran and exited 0; -1 when it could
/// not be run or did not end within ten minutes.
int runHostCommand(const std::string& command);

/// True when the host's shell finds `program` on its PATH.
bool hostHasProgram(const std::string& program);
