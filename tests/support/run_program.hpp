// Runs a program with an argument vector (no shell) and collects its standard output.
#pragma once

#include <string>
#include <vector>

namespace lift::test {

struct RunResult {
    std::string out;  // standard output
    std::string err;  // standard error
    int status;       // exit status, or 128 + signal number
};

RunResult run_program(const std::string& path, const std::vector<std::string>& args);

// The lines of a text, without their newlines.
std::vector<std::string> lines_of(const std::string& text);

}  // namespace lift::test
