#pragma once
#include <string>
#include <vector>

struct RunState;

/// The run on a prepared state (tests set a capturing writer).
int runWithState(RunState& run, const std::vector<std::u16string>& args);

/// The whole run for the arguments after the program path; returns the exit code (0).
int runKestrun(const std::vector<std::u16string>& args);
