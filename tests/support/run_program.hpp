// Runs a program with an argument vector (no shell) and collects its standard output.
#pragma once

#include "tests/support/output_lines.hpp"

#include <string>
#include <vector>

namespace lift::test {

struct RunResult {
    std::string out;  // standard output
    std::string err;  // standard error
    int status;       // exit status, or 128 + signal number
};

RunResult run_program(const std::string& path, const std::vector<std::string>& args);

}  // namespace lift::test
