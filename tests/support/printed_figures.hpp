// The figures of a run's printed lines, for the tests that hold a run's JSON record against
// them.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <initializer_list>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace lift::test {

// The runs whose JSON record the tests hold against their printed lines: a check that passes,
// one that fails, a lifting that does not run and a refused parameter.
struct JsonCase {
    const char* what;
    std::vector<std::string> numbers;  // n, d, #f, #g, p (NumCores, for liftpar and liftmpi, ahead)
    int status;
    const char* check;
    bool lifted;   // QLIFT's timing line printed
    bool refused;  // refused before the problem
};

inline const JsonCase kJsonCases[] = {
    {"check passes", {"6", "4", "120", "100"}, 0, "passed", true, false},
    {"check fails", {"5", "2", "30", "30", "101"}, 1, "failed", true, false},
    {"QLIFT does not run (n = 3)", {"3", "4", "60", "40"}, 0, "not run", false, false},
    {"parameter out of range", {"17"}, 1, "not run", false, true},
};

// The JSON object in the file at path.
inline nlohmann::json read_record(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return nlohmann::json::parse(s.str());
}

// v as the timing lines print it: three decimals.
inline std::string fixed3(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", v);
    return buf;
}

// The whitespace-separated words of a line, with "x=" prefixes split off: "Time=    0.299s"
// gives "Time=", "0.299s".
inline std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string s; in >> s;) {
        const auto eq = s.find('=');
        if (eq != std::string::npos && eq + 1 < s.size()) {
            w.push_back(s.substr(0, eq + 1));
            w.push_back(s.substr(eq + 1));
        } else {
            w.push_back(s);
        }
    }
    return w;
}

// The word after `key` in line ("" when there is none), without a trailing "s" or ";".
inline std::string after(const std::string& line, const std::string& key) {
    const auto w = words(line);
    for (std::size_t i = 0; i + 1 < w.size(); ++i) {
        if (w[i] != key) continue;
        std::string v = w[i + 1];
        while (!v.empty() && (v.back() == 's' || v.back() == ';')) v.pop_back();
        return v;
    }
    return "";
}

// The first line that starts with head; nullptr when none does.
inline const std::string* line_starting(const std::vector<std::string>& lines, const std::string& head) {
    for (const auto& l : lines)
        if (l.starts_with(head)) return &l;
    return nullptr;
}

// The record's parameters, term counts and TIME fxg against the lines that print them: the
// parameter line of a problem in n variables, the summary line "#f= ... #g= ... #a=" and the
// line of TIME fxg.
inline void expect_problem_figures(const nlohmann::json& j, const std::vector<std::string>& lines,
                                   const std::string& n) {
    const std::string* params = line_starting(lines, "n=" + n + "  d=");
    ASSERT_NE(params, nullptr);
    EXPECT_EQ(std::to_string(j["params"]["d"].get<int>()), after(*params, "d="));
    EXPECT_EQ(std::to_string(j["params"]["nf"].get<int>()), after(*params, "#f="));
    EXPECT_EQ(std::to_string(j["params"]["ng"].get<int>()), after(*params, "#g="));
    const std::string* terms = line_starting(lines, "#f=");
    ASSERT_NE(terms, nullptr);
    EXPECT_EQ(std::to_string(j["terms"]["f"].get<int>()), after(*terms, "#f="));
    EXPECT_EQ(std::to_string(j["terms"]["g"].get<int>()), after(*terms, "#g="));
    EXPECT_EQ(std::to_string(j["terms"]["A"].get<int>()), after(*terms, "#a="));
    const std::string* fxg = line_starting(lines, "TIME fxg = ");
    ASSERT_NE(fxg, nullptr);
    EXPECT_EQ(fixed3(j["fxg_seconds"].get<double>()), after(*fxg, "="));
}

// The record of a lifting that ran to its end against QLIFT's timing line, figure by figure.
inline void expect_timing_figures(const nlohmann::json& j, const std::string& timing,
                                  std::initializer_list<const char*> keys) {
    EXPECT_EQ(j["qlift"]["result"], 2);
    EXPECT_EQ(j["qlift"]["end"], "done");
    EXPECT_TRUE(timing.starts_with("QLIFT(s=" + std::to_string(j["qlift"]["s"].get<int>()) + ") ")) << timing;
    for (const char* key : keys)
        EXPECT_EQ(fixed3(j["qlift"][key].get<double>()), after(timing, std::string(key) + "=")) << key;
}

}  // namespace lift::test
