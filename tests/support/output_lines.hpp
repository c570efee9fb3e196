// Program output as lines: splitting, printf into a string, labelled values, and the stored
// reference outputs under tests/data, whose time figures are masked.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace lift::test {

// printf into a std::string.
template <class... T>
[[nodiscard]] std::string format(const char* fmt, T... v) {
    const int n = std::snprintf(nullptr, 0, fmt, v...);
    std::string s(static_cast<std::size_t>(n > 0 ? n : 0) + 1, '\0');
    std::snprintf(s.data(), s.size(), fmt, v...);
    s.pop_back();
    return s;
}

// The lines of a text, without their newlines; a last line without a newline counts.
[[nodiscard]] std::vector<std::string> lines_of(const std::string& text);

// The line with every time figure masked: a figure is a number with a point and three
// decimals right after an '=' (and the blanks that pad it), as "%W.3f" prints it; it is
// replaced by the text "%W.3f", W being the number of characters it took. Nothing else in the
// programs' output has that shape.
[[nodiscard]] std::string mask_time_figures(const std::string& line);

// True when `line` is `pattern` with each "%W.3f" of the pattern standing for a number printed
// by that format: padded with blanks to exactly W characters, or longer without padding.
[[nodiscard]] bool matches_masked(const std::string& line, const std::string& pattern);

// Adds a test failure for every line of `got` that does not match its line of `want` (patterns
// as above), and for a different number of lines; `what` names the run in the messages.
void expect_lines_match(const std::vector<std::string>& got, const std::vector<std::string>& want,
                        const std::string& what);

// Lines printed with NumCores = 1 as they read with NumCores = `cores`: "NumCores = 1;" and
// "NumCores=1" at the end of a line become "NumCores = <cores>;" and "NumCores=<cores>".
[[nodiscard]] std::vector<std::string> with_num_cores(std::vector<std::string> lines, int cores);

// The values of a line by their labels: in "#A=295  #Ak=139", "sfmax = 4" or "p := 11;" the
// label is the word before the '=' (or ":="), the value the word after it, with a trailing
// ';' or ')' dropped.
[[nodiscard]] std::map<std::string, std::string> labelled_values(const std::string& line);

// The integers of a list printed as "[a, b, c]" after `prefix`; an empty list reads as {}.
[[nodiscard]] std::vector<int> listed_ints(const std::string& line, const std::string& prefix);

// Stored reference outputs: files of lines under tests/data (`name` relative to it), time
// figures masked. With the environment variable LIFT_WRITE_REFERENCES=1 the tests write them
// instead of reading them (scripts/regenerate_references.sh).
[[nodiscard]] bool writing_references();
[[nodiscard]] std::vector<std::string> read_reference(const std::string& name);
void write_reference(const std::string& name, const std::vector<std::string>& lines);

// The stored output `name` as the tests compare with it. When writing_references(), the lines
// of `output` (a run's output, unmasked) are masked and written first.
[[nodiscard]] std::vector<std::string> reference(const std::string& name, const std::string& output);

}  // namespace lift::test
