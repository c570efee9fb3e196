// The figures of a run's printed lines, for the tests that hold a run's JSON record against
// them.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace lift::test {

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

}  // namespace lift::test
