#include "driver/args.hpp"

#include "lift/limits.hpp"
#include "poly/monomial.hpp"
#include "poly/residue.hpp"
#include "runtime/task.hpp"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace lift::inline LIFT_BUILD {

namespace {

constexpr int kMaxArgs = kSlots - 1;

// One formatted line (the messages are short).
template <class... T>
std::string line(const char* fmt, T... v) {
    char buf[160];
    std::snprintf(buf, sizeof buf, fmt, v...);
    return buf;
}

const char* g_program = kParallel ? "liftpar" : "liftseq";

// A positive decimal int, the whole string.
bool parse_workers(const char* s, int* out) {
    if (s == nullptr || !std::isdigit(static_cast<unsigned char>(*s))) return false;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(s, &end, 10);
    if (errno != 0 || *end != '\0' || v < 1 || v > INT_MAX) return false;
    *out = static_cast<int>(v);
    return true;
}

constexpr const char* kBadWorkers = "--workers needs a positive number of threads, got";

int runtime_option_error(const char* what, const char* value) {
    std::printf("%s: %s '%s'. ", g_program, what, value);
    print_usage();
    return 2;
}

}  // namespace

void set_program_name(const char* name) { g_program = name; }

const char* program_name() { return g_program; }

int take_runtime_options(int* argc, char** argv, RuntimeOptions* opt) {
    int k = 1;
    while (k < *argc && std::strncmp(argv[k], "--", 2) == 0 && std::isalpha(static_cast<unsigned char>(argv[k][2])) &&
           std::strcmp(argv[k], "--help") != 0) {
        const char* a = argv[k];
        if (std::strcmp(a, "--workers") == 0) {
            if (k + 1 >= *argc) return runtime_option_error(kBadWorkers, "");
            if (!parse_workers(argv[k + 1], &opt->workers)) return runtime_option_error(kBadWorkers, argv[k + 1]);
            k += 2;
        } else if (std::strncmp(a, "--workers=", 10) == 0) {
            if (!parse_workers(a + 10, &opt->workers)) return runtime_option_error(kBadWorkers, a + 10);
            k += 1;
        } else {
            return runtime_option_error("unknown runtime option", a);
        }
    }
    const int removed = k - 1;
    for (int i = k; i <= *argc; ++i) argv[i - removed] = argv[i];
    *argc -= removed;
    return -1;
}

bool wants_help(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) return true;
    return false;
}

void print_usage() {
    if constexpr (kParallel)
        std::printf("usage: %s [--workers N] [NumCores [n [d [#f [#g [p]]]]]]\n", g_program);
    else
        std::printf("usage: liftseq [n [d [#f [#g [p]]]]]\n");
}

void print_help() {
    print_usage();
    std::printf(
        "\n"
        "Builds two random sparse polynomials f and g in n variables over Z_p, monic in x1,\n"
        "their product A = f*g and the images of f and g at x_n = 3, then times QLIFT, the\n"
        "sparse Hensel lifting that recovers f and g from A and the two images.\n"
        "\n"
        "Every number is optional; 0, or an argument that is not a number, keeps the default.\n");
    if constexpr (kParallel)
        std::printf("  NumCores  pieces QLIFT cuts its parallel work into, 1 ... 64 (default 1)\n");
    std::printf(
        "  n         number of variables, 2 ... 16; QLIFT runs for n >= 4 (default 12)\n"
        "  d         degree bound of every variable, 2*d < 2^(63/n) (default 5)\n"
        "  #f        random terms drawn for f (default 1000)\n"
        "  #g        random terms drawn for g (default #f); #f * #g < 2^31\n"
        "  p         prime modulus, 3 < p < 2^63 (default 2147483647)\n");
    if constexpr (kParallel)
        std::printf(
            "\n"
            "Runtime option, ahead of the numbers:\n"
            "  --workers N  worker threads of the task runtime (default: every hardware thread)\n");
}

void parse_slots(int argc, char** argv, std::int64_t slot[kSlots]) {
    for (int i = 0; i < kSlots; ++i) slot[i] = 0;
    for (int i = 1; i < argc && i <= kMaxArgs; ++i) {
        long long v = 0;
        if (std::sscanf(argv[i], "%lld\n", &v) == 1) slot[i] = v;
    }
    if constexpr (!kParallel) {
        for (int i = kSlots - 1; i >= 2; --i) slot[i] = slot[i - 1];
        slot[1] = 1;
    }
}

Params settle_params(const std::int64_t slot[kSlots]) {
    Params prm{};
    prm.NumCores = slot[1] > 0 ? static_cast<int>(slot[1]) : 1;
    prm.n = slot[2] ? static_cast<int>(slot[2]) : 12;
    prm.d = slot[3] ? static_cast<int>(slot[3]) : 5;
    prm.nf = slot[4] ? static_cast<int>(slot[4]) : 1000;
    prm.ng = slot[5] ? static_cast<int>(slot[5]) : prm.nf;
    prm.p = slot[6] ? slot[6] : 2147483647;
    return prm;
}

std::string limits_violation(int argc, const std::int64_t slot[kSlots], const Params& prm) {
    if (argc - 1 > kMaxArgs) return line("Too many arguments (%d, at most %d).", argc - 1, kMaxArgs);
    const long long n = slot[2] ? slot[2] : prm.n;
    if (n > kDegreeTable) return line("The number of variables n=%lld is out of range: at most %d.", n, kDegreeTable);
    if (n < 2) return line("The number of variables n=%lld is out of range: at least 2.", n);
    const long long d = slot[3] ? slot[3] : prm.d;
    if (d < 1) return line("The degree bound d=%lld is out of range: at least 1.", d);
    const long long nf = slot[4] ? slot[4] : prm.nf;
    const long long ng = slot[5] ? slot[5] : nf;
    if (nf < 1) return line("The number of terms #f=%lld is out of range: at least 1.", nf);
    if (ng < 1) return line("The number of terms #g=%lld is out of range: at least 1.", ng);
    constexpr long long kMaxTerms = 2147483647;
    if (nf > kMaxTerms / ng)
        return line("The product #f*#g=%lld*%lld is out of range: at most %lld.", nf, ng, kMaxTerms);
    const int e = field_width(static_cast<int>(n));
    if (d >= (std::int64_t{1} << (e - 1)))
        return line("The degree bound d=%lld is out of range for n=%lld: 2*d must be below 2^%d.", d, n, e);
    if (prm.p <= 3 || !is_prime64(static_cast<std::uint64_t>(prm.p)))
        return line("The modulus p=%lld is out of range: a prime with 3 < p < 2^63.", static_cast<long long>(prm.p));
    if (kParallel && slot[1] > kMaxCores)
        return line("NumCores=%lld is out of range: at most %d.", static_cast<long long>(slot[1]), kMaxCores);
    return "";
}

bool check_limits(int argc, const std::int64_t slot[kSlots], const Params& prm) {
    const std::string violation = limits_violation(argc, slot, prm);
    if (violation.empty()) return true;
    if (argc - 1 > kMaxArgs) {
        std::printf("%s ", violation.c_str());
        print_usage();
    } else {
        std::printf("%s\n", violation.c_str());
    }
    return false;
}

}  // namespace lift::inline LIFT_BUILD
