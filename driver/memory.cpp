#include "driver/memory.hpp"

#include "lift/eval_engine.hpp"
#include "lift/runs_of_a.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace lift {
inline namespace LIFT_BUILD {

namespace {

constexpr double kProcessBytes = 8e6;
constexpr double kTermBytes = 16;  // a coefficient and a packed monomial
constexpr double kDegreeCubeBytes = 32;

// The terms of a factor after like terms are combined: at most the draws, and at most the
// monomials of n variables of degree at most d each.
double combined_terms(int drawn, int n, int d) {
    return std::min(static_cast<double>(drawn), std::pow(static_cast<double>(d) + 1, n));
}

// A value of /proc/meminfo in bytes ("MemAvailable"), nullopt without it.
std::optional<double> meminfo(const std::string& text, const char* key) {
    std::istringstream in(text);
    std::string name, unit;
    double kb = 0;
    while (in >> name >> kb) {
        std::getline(in, unit);
        if (name == std::string(key) + ":") return kb * 1024;
    }
    return std::nullopt;
}

// The first number in a file ("max" or unreadable: nullopt).
std::optional<double> number_in(const char* path) {
    std::ifstream in(path);
    double v = 0;
    if (in >> v) return v;
    return std::nullopt;
}

// The room left under the memory limit of this process's cgroup (v2, or v1), nullopt when
// there is none.
std::optional<double> cgroup_room() {
    if (const auto max = number_in("/sys/fs/cgroup/memory.max")) {
        const double used = number_in("/sys/fs/cgroup/memory.current").value_or(0);
        return std::max(0.0, *max - used);
    }
    const auto limit = number_in("/sys/fs/cgroup/memory/memory.limit_in_bytes");
    if (!limit || *limit >= 1e18) return std::nullopt;  // v1 says "no limit" with a huge number
    const double used = number_in("/sys/fs/cgroup/memory/memory.usage_in_bytes").value_or(0);
    return std::max(0.0, *limit - used);
}

std::string gigabytes(double bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f GB", bytes / 1e9);
    return text;
}

}  // namespace

// 32-bit words below 2^32, 64-bit words above, with a quotient word beside each ratio where the
// pass is scalar (the portable code below 2^31).
double prepared_term_bytes(std::int64_t p) {
    if (p < (std::int64_t{1} << 32))
        return narrow_quotients_stored(static_cast<std::uint64_t>(p), default_pass_code()) ? 12 : 8;
    return wide_quotients_stored(static_cast<std::uint64_t>(p), default_pass_code()) ? 24 : 16;
}

// Of A's words the sort reads the coefficients for the last time as it moves them and the
// monomials as it makes the ratios: A's pages go to the copy or back as the copy's come, and
// only the copy itself can hold more than A did, plus the spent pages that wait for the copy's
// next slab of x1 where one thread sorts (lift/runs_of_a.hpp; counted for tasks too, an upper
// bound): at most the copy's words of one slab, about 1/(d + 1) of the terms of A = f * g when
// x1 has degree d in f and in g (degree = 2d). The kept
// monomials are numbered through a table of 12 bytes per term of A when a counting table would
// need more than kMaxDenseBins entries.
double sorted_term_bytes(std::int64_t p, int degree, bool keep) {
    const double prepared = prepared_term_bytes(p);
    const double kept_monomials = std::pow(static_cast<double>(degree) + 1, 3);
    const double numbered = kept_monomials > static_cast<double>(kMaxDenseBins) ? 12 : 0;
    if (keep) return kTermBytes + prepared + numbered;
    const double waiting = prepared * 2 / (std::max(degree, 0) + 2);
    return std::max(kTermBytes, prepared) + waiting + numbered;
}

double estimated_peak_bytes(const Params& prm, int ranks, bool lifts) {
    const double draws = kTermBytes * (static_cast<double>(prm.nf) + prm.ng);
    const double pairs = combined_terms(prm.nf, prm.n, prm.d) * combined_terms(prm.ng, prm.n, prm.d);
    const double a = pairs * sorted_term_bytes(prm.p, 2 * prm.d) / std::max(ranks, 1);
    const double cube = lifts ? kDegreeCubeBytes * std::pow(static_cast<double>(prm.d), 3) : 0;
    return kProcessBytes + draws + a + cube;
}

std::optional<double> available_memory_bytes() {
    std::ifstream in("/proc/meminfo");
    std::ostringstream text;
    text << in.rdbuf();
    const auto avail = meminfo(text.str(), "MemAvailable");
    const auto room = cgroup_room();
    if (!avail) return room;
    const double machine = *avail + meminfo(text.str(), "SwapFree").value_or(0);
    return room ? std::min(machine, *room) : machine;
}

std::string check_memory(double first, double others, int processes, std::optional<double> available,
                         const char* hint) {
    if (!available) return "";
    const double need = first + others * (std::max(processes, 1) - 1);
    if (need <= *available) return "";
    std::string line = "The problem needs about " + gigabytes(first) + " of memory";
    if (processes > 1)
        line +=
            " per process, " + gigabytes(need) + " for the " + std::to_string(processes) + " processes on this machine";
    line += ", more than the " + gigabytes(*available) + " this machine has available.";
    if (*hint != '\0') line += std::string(" ") + hint;
    return line;
}

}  // namespace LIFT_BUILD
}  // namespace lift
