/*
 * Splits program output into lines and compares them with stored lines whose time figures have
 * become width patterns. Fresh output goes through reference(), which masks and stores it in
 * writing mode and then reads the file in either mode; expect_lines_match then holds each line
 * against its pattern. Masking and matching both rely on figure_at, so they agree on what a figure
 * is. Mismatches and file errors become non-fatal test failures, and the caller carries on with
 * what was returned.
 */
#include "tests/support/output_lines.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace lift::test {

namespace {

// std::isdigit is undefined for negative values other than EOF, which a plain char can hold.
bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// The length of the number with three decimals ("123.456") at line[i], or 0.
std::size_t figure_at(const std::string& line, std::size_t i) {
    std::size_t k = i;
    while (k < line.size() && is_digit(line[k])) ++k;
    // The size test guarantees that the point and three more characters exist, so the loop below
    // needs no bound check.
    if (k == i || k + 4 > line.size() || line[k] != '.') return 0;
    for (std::size_t d = k + 1; d < k + 4; ++d)
        if (!is_digit(line[d])) return 0;
    // A fourth decimal means another format: "1.2345" gives 0, not the length of "1.234".
    if (k + 4 < line.size() && is_digit(line[k + 4])) return 0;
    return k + 4 - i;
}

std::string data_file(const std::string& name) { return std::string(LIFT_TEST_DATA_DIR) + "/" + name; }

}  // namespace

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        // Steps over the newline. "a\n\nb" gives "a", "" and "b", while a final newline adds no
        // empty line.
        start = end + 1;
    }
    return lines;
}

std::string mask_time_figures(const std::string& line) {
    std::string out;
    for (std::size_t i = 0; i < line.size();) {
        out += line[i];
        if (line[i++] != '=') continue;
        std::size_t k = i;
        while (k < line.size() && line[k] == ' ') ++k;
        if (const std::size_t len = figure_at(line, k); len > 0) {
            out += '%';
            // The width counts the padding too: "Time=    0.299s" has 4 blanks and 5 characters,
            // so it becomes "Time=%9.3fs". Without a figure, i stays put and the blanks are copied
            // as ordinary text.
            out += std::to_string(k + len - i);
            out += ".3f";
            i = k + len;
        }
    }
    return out;
}

bool matches_masked(const std::string& line, const std::string& pattern) {
    std::size_t i = 0, k = 0;
    while (k < pattern.size()) {
        if (pattern[k] != '%') {
            if (i >= line.size() || line[i] != pattern[k]) return false;
            ++i, ++k;
            continue;
        }
        const std::size_t dot = pattern.find(".3f", k);
        if (dot == std::string::npos) return false;
        // The text between '%' and ".3f" must begin with a number, or std::stoul throws.
        const std::size_t width = std::stoul(pattern.substr(k + 1, dot - k - 1));
        k = dot + 3;
        std::size_t blanks = 0;
        while (i + blanks < line.size() && line[i + blanks] == ' ') ++blanks;
        const std::size_t len = figure_at(line, i + blanks);
        if (len == 0) return false;
        // printf pads only up to the width, so blanks require an exact total and a bare figure may
        // be longer. "%9.3f" accepts "    0.299" and "123456.789" but refuses "0.299".
        if (blanks > 0 ? blanks + len != width : len < width) return false;
        i += blanks + len;
    }
    return i == line.size();
}

void expect_lines_match(const std::vector<std::string>& got, const std::vector<std::string>& want,
                        const std::string& what) {
    const std::size_t n = std::min(got.size(), want.size());
    int shown = 0;
    // Stops after ten mismatches to keep the log readable; the line counts are still compared
    // below.
    for (std::size_t i = 0; i < n && shown < 10; ++i) {
        if (matches_masked(got[i], want[i])) continue;
        ADD_FAILURE() << what << ", line " << i + 1 << ":\n  got:    \"" << got[i] << "\"\n  stored: \"" << want[i]
                      << "\"";
        ++shown;
    }
    if (got.size() != want.size()) {
        // n is the shorter length, so the longer list has an element at n.
        ADD_FAILURE() << what << ": " << got.size() << " lines, " << want.size() << " stored; first extra line: \""
                      << (got.size() > n ? got[n] : want[n]) << "\"";
    }
}

std::vector<std::string> with_num_cores(std::vector<std::string> lines, int cores) {
    const std::string spaced = "NumCores = 1;", tight = "NumCores=1";
    for (auto& l : lines) {
        if (l.ends_with(spaced))
            l.replace(l.size() - spaced.size(), spaced.size(), "NumCores = " + std::to_string(cores) + ";");
        else if (l.ends_with(tight))
            l.replace(l.size() - tight.size(), tight.size(), "NumCores=" + std::to_string(cores));
    }
    return lines;
}

std::map<std::string, std::string> labelled_values(const std::string& line) {
    std::map<std::string, std::string> values;
    for (std::size_t eq = line.find('='); eq != std::string::npos; eq = line.find('=', eq + 1)) {
        std::size_t end = eq;
        // Handles ":=": in "p := 11;" the end moves back over the colon and the blank, leaving the
        // label "p".
        if (end > 0 && line[end - 1] == ':') --end;
        while (end > 0 && line[end - 1] == ' ') --end;
        std::size_t begin = end;
        while (begin > 0 && line[begin - 1] != ' ') --begin;
        std::size_t v = eq + 1;
        while (v < line.size() && line[v] == ' ') ++v;
        std::size_t v_end = v;
        while (v_end < line.size() && line[v_end] != ' ') ++v_end;
        std::string value = line.substr(v, v_end - v);
        while (!value.empty() && (value.back() == ';' || value.back() == ')')) value.pop_back();
        // A label that occurs twice keeps its last value. Labels are not trimmed of brackets, so
        // "QLIFT(s=4)" gives "QLIFT(s" the value "4".
        values[line.substr(begin, end - begin)] = value;
    }
    return values;
}

std::vector<int> listed_ints(const std::string& line, const std::string& prefix) {
    std::vector<int> v;
    if (!line.starts_with(prefix + "[") || !line.ends_with("]")) {
        ADD_FAILURE() << "not a list after \"" << prefix << "\": \"" << line << "\"";
        return v;
    }
    // Takes what lies between the brackets. The check above ensures both are there, so the length
    // cannot wrap. std::stoi skips the blank after each comma, and "[]" yields no items.
    std::istringstream in(line.substr(prefix.size() + 1, line.size() - prefix.size() - 2));
    for (std::string item; std::getline(in, item, ',');) v.push_back(std::stoi(item));
    return v;
}

bool writing_references() {
    const char* w = std::getenv("LIFT_WRITE_REFERENCES");
    return w != nullptr && std::string(w) == "1";
}

std::vector<std::string> read_reference(const std::string& name) {
    std::ifstream in(data_file(name));
    if (!in) {
        ADD_FAILURE() << "cannot read the stored output " << data_file(name);
        return {};
    }
    std::ostringstream text;
    text << in.rdbuf();
    return lines_of(text.str());
}

void write_reference(const std::string& name, const std::vector<std::string>& lines) {
    std::ofstream out(data_file(name));
    for (const auto& l : lines) out << l << '\n';
    // One check covers a failed open as well, since a stream that did not open stays failed
    // through the writes.
    if (!out) ADD_FAILURE() << "cannot write " << data_file(name);
}

std::vector<std::string> reference(const std::string& name, const std::string& output) {
    if (writing_references()) {
        std::vector<std::string> masked;
        for (const auto& l : lines_of(output)) masked.push_back(mask_time_figures(l));
        write_reference(name, masked);
    }
    // Also read back after writing, so both modes return what the file holds.
    return read_reference(name);
}

}  // namespace lift::test
