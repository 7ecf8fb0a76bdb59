#pragma once
#include <string>
#include <vector>

/// The whole run for the arguments after the program path; returns the exit code (0).
int runKestrun(const std::vector<std::u16string>& args);
