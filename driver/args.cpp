/*
 * Turns argv into the settings of a run or, where they do not fit, into one line of text saying
 * why. Options are taken first: they fill a RuntimeOptions and argv is closed up, so that the
 * number at position k then stands at argv[k]. The settled values and the range checks each read
 * argv again through number(), the checks comparing the value in use while quoting the text as
 * typed. The table kParameters drives parsing, messages and help alike. The program name, the
 * dropped options and the help texts are file-wide state, to be set before anything is parsed or
 * printed.
 */
#include "driver/args.hpp"

#include "arith/residue.hpp"
#include "base/random.hpp"
#include "runtime/task.hpp"
#include "sparse/monomial.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace lift {
inline namespace LIFT_BUILD {

namespace {

const char* g_program = kParallel ? "liftpar" : "liftseq";
constexpr const char* kOtherProgram = kParallel ? "liftseq" : "liftpar";
constexpr std::int64_t kMaxTermProduct = 2147483647;

// Parallel to kParameters: a parameter's slot is its address minus the table's start. Code that
// uses it must therefore hold a reference or pointer into the table, since a copied Parameter
// would give a meaningless index.
bool g_dropped[kParamCount] = {};
ProgramHelp g_help;

// This program's place for a parameter: a position among the numbers (1 ...), kOption, or 0.
int position(const Parameter& P) {
    if (g_dropped[&P - kParameters]) return 0;
    return kParallel ? P.par : P.seq;
}

// "--x", "-x" with x a letter; not "-3", "-" or "7".
bool option_like(std::string_view a) {
    // The cast matters because isalpha is undefined for negative values, which a plain char above
    // 127 can have.
    return a.starts_with("--") || (a.size() >= 2 && a[0] == '-' && std::isalpha(static_cast<unsigned char>(a[1])));
}

// Matches the options of either program, so that the caller can tell an option of the other
// program from an unknown one. A dropped option is not found and so counts as unknown.
const Parameter* find_option(std::string_view name) {
    for (const Parameter& P : kParameters)
        if ((P.par == kOption || P.seq == kOption) && name == P.name && !g_dropped[&P - kParameters]) return &P;
    return nullptr;
}

int usage_error(const std::string& what) {
    std::printf("%s: %s. %s\n", g_program, what.c_str(), usage_text().c_str());
    return kUsageStatus;
}

bool is_help(std::string_view a) { return a == "-h" || a == "--help"; }

// A positive decimal int, the whole string.
bool parse_count(const std::string& s, std::int64_t* out) {
    // Asking for a leading digit turns away the blanks and signs that strtoll would skip or
    // accept.
    if (s.empty() || !std::isdigit(static_cast<unsigned char>(s[0]))) return false;
    // strtoll sets errno on overflow but does not clear it on success, so it is cleared first. An
    // overflowing count is still accepted, as INT64_MAX, so that the caller answers with its upper
    // limit and not with "needs a positive number".
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(s.c_str(), &end, 10);
    if (*end != '\0' || v < 1) return false;
    *out = errno == ERANGE ? INT64_MAX : v;
    return true;
}

// A decimal number 0 ... 2^64 - 1, the whole string.
bool parse_u64(const std::string& s, std::uint64_t* out) {
    // The digits are checked one by one because strtoull accepts a minus sign and wraps: "-1"
    // would come out as 2^64 - 1.
    if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    errno = 0;
    const unsigned long long v = std::strtoull(s.c_str(), nullptr, 10);
    // 18446744073709551616, which is 2^64, ends here; there is no saturated seed.
    if (errno == ERANGE) return false;
    *out = v;
    return true;
}

// Takes an option's value into *opt; -1, or the status after the exit-2 message.
int apply_option(const Parameter& P, const char* value, RuntimeOptions* opt) {
    // A missing value becomes empty text, so the messages quote '' and the file options refuse it
    // by the same test as "--json=".
    const std::string name = P.name, text = value != nullptr ? value : "";
    const auto index = static_cast<ParamIndex>(&P - kParameters);
    if (index == kWorkers) {
        std::int64_t w = 0;
        if (value == nullptr || !parse_count(text, &w))
            return usage_error("--workers needs a positive number of threads, got '" + text + "'");
        if (w > P.hi)
            return usage_error("--workers allows at most " + std::to_string(P.hi) + " threads, got '" + text + "'");
        // The cast loses nothing: w lies in 1 ... P.hi, and the table sets that limit to 256.
        opt->workers = static_cast<int>(w);
        return -1;
    }
    if (index == kSeed) {
        if (value == nullptr || !parse_u64(text, &opt->seed))
            return usage_error("--seed needs a number 0 ... 18446744073709551615, got '" + text + "'");
        opt->seeded = true;
        return -1;
    }
    const bool dash = index == kJson || index == kProblem;  // '-': standard output, or input
    // Refusing option-like text catches a forgotten file name: in "--json --seed 5" the value
    // taken would be "--seed". What is stored below is the pointer itself, so argv's strings must
    // outlive the options.
    if (text.empty() || option_like(text) || (text == "-" && !dash))
        return usage_error(name + " needs a file name" +
                           (dash ? index == kJson ? " ('-' for standard output)" : " ('-' for standard input)" : "") +
                           ", got '" + text + "'");
    (index == kJson           ? opt->json
     : index == kProblem      ? opt->problem
     : index == kWriteProblem ? opt->write_problem
                              : opt->write_factors) = value;
    return -1;
}

// One number of the command line, read as "%lld" reads it.
struct Number {
    bool given = false;      // present, a decimal integer and not 0
    bool too_large = false;  // above 2^63 - 1
    std::int64_t value = 0;  // the 64-bit slot; 0 when not given
    std::string text;        // as typed when given, else the default
};

// The numbers are argv[1 ... argc-1] once the runtime options are taken.
Number number(int argc, char** argv, ParamIndex k) {
    const Parameter& P = kParameters[k];
    Number x;
    x.text = P.default_text != nullptr ? P.default_text : "";
    const int pos = position(P);
    // One test covers an option (-1), a parameter this program lacks (0) and a number left off the
    // end of the line; each keeps the default text with given false.
    if (pos < 1 || pos >= argc) return x;
    const std::string a = argv[pos];
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(a.c_str(), &end, 10);  // what sscanf("%lld") reads
    // No digits at all and a plain 0 both select the default. Trailing characters are not looked
    // at, so "7x" is 7.
    if (end == a.c_str() || v == 0) return x;
    x.given = true;
    // strtoll also reports ERANGE below -2^63, so the sign of v separates the two cases; only the
    // positive one is marked.
    x.too_large = errno == ERANGE && v > 0;
    x.value = v;  // LLONG_MIN below -2^63, as sscanf gives it
    x.text = a;
    return x;
}

// Going through unsigned types keeps exactly the low 32 bits: 4294967297 gives 1 and 4294967295
// gives -1.
int low32(std::int64_t v) { return static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v))); }

// "<noun> <name>=<text> is out of range<where>: <limit>." ("is too large" beyond 64 bits).
std::string refusal(const Parameter& P, const Number& x, const std::string& limit, const std::string& where = "") {
    // A parameter without a noun, such as NumCores, starts the line with its bare name.
    std::string s = *P.noun != '\0' ? std::string(P.noun) + " " : "";
    return s + P.name + "=" + x.text + (x.too_large ? " is too large" : " is out of range") + where + ": " + limit +
           ".";
}

// The value of a 32-bit parameter: the low 32 bits of its number, or `fallback` without one.
int value32(const Number& x, int fallback) { return x.given ? low32(x.value) : fallback; }

// The check of a 32-bit parameter's value v against [lo, hi]. Outside them the line names the
// limit on the side of the number as typed (the low 32 bits of a number beyond 32 bits may lie
// on either side): `upper` (default "at most hi", with `where` after "out of range") or the
// parameter's own line for a value below lo.
std::string check32(const Number& x, ParamIndex k, int v, std::int64_t hi, const std::string& upper = "",
                    const std::string& where = "") {
    const Parameter& P = kParameters[k];
    // The value in use decides, not the typed number: 4294967300 for n becomes 4 and passes. A
    // number beyond 64 bits is refused whatever its low bits are.
    if (!x.too_large && v >= P.lo && v <= hi) return "";
    // For n, 4294967297 becomes 1, which is below the minimum 2, but the typed number is above 16,
    // so the line says "at most 16". Without a typed number the default itself is judged; the
    // default d can fail when n leaves narrow fields.
    const std::int64_t typed = x.given ? x.value : v;
    if (x.too_large || typed > hi) return refusal(P, x, upper.empty() ? "at most " + std::to_string(hi) : upper, where);
    return P.below != nullptr ? P.below : refusal(P, x, "at least " + std::to_string(P.lo));
}

int fallback32(ParamIndex k) { return static_cast<int>(kParameters[k].fallback); }

// NumCores' number: every value <= 0 selects the default, the value being the number's low 32
// bits, as for every 32-bit parameter (4294967295 is -1, 4294967296 is 0).
Number cores_number(int argc, char** argv) {
    Number x = number(argc, argv, kNumCores);
    // A number beyond 64 bits is kept out of this rule: it saturates to 2^63 - 1, whose low 32
    // bits are -1, and would otherwise quietly select the default instead of being refused.
    if (x.given && !x.too_large && low32(x.value) <= 0) {
        x = Number{};
        x.text = kParameters[kNumCores].default_text;
    }
    return x;
}

}  // namespace

std::string check_count(int argc, char**) {
    // argc also counts the program name.
    const int count = argc - 1;
    if (count <= kMaxNumbers) return "";
    return "Too many arguments (" + std::to_string(count) + ", at most " + std::to_string(kMaxNumbers) + "). " +
           usage_text();
}

// Applies defaults and truncation only and refuses nothing, so the result may be out of range
// until check_cores and check_problem have passed it.
Params settled_params(int argc, char** argv) {
    Params prm{};
    prm.NumCores = kParallel ? value32(cores_number(argc, argv), fallback32(kNumCores)) : 1;
    prm.n = value32(number(argc, argv, kN), fallback32(kN));
    prm.d = value32(number(argc, argv, kD), fallback32(kD));
    prm.nf = value32(number(argc, argv, kNf), fallback32(kNf));
    // Without its own number #g takes the value of #f, so prm.nf has to be settled first.
    prm.ng = value32(number(argc, argv, kNg), prm.nf);
    const Number p = number(argc, argv, kP);
    prm.p = p.given ? p.value : kParameters[kP].fallback;
    return prm;
}

std::string check_cores(int argc, char** argv, const Params& prm) {
    // The sequential program has no NumCores number, and settled_params fixes the value at 1.
    if constexpr (!kParallel) return "";
    return check32(cores_number(argc, argv), kNumCores, prm.NumCores, kParameters[kNumCores].hi);
}

// The order carries meaning: n is checked before the field width is computed from it, and #g is
// known to be at least 1 before it divides.
std::string check_problem(int argc, char** argv, const Params& prm) {
    const Number n = number(argc, argv, kN);
    if (auto no = check32(n, kN, prm.n, kParameters[kN].hi); !no.empty()) return no;

    const int e = field_width(prm.n);
    // The largest d with 2*d < 2^e: for e = 5 it is 15, since 30 < 32 while 2*16 = 32 is not.
    const std::int64_t dmax = (std::int64_t{1} << (e - 1)) - 1;
    if (auto no = check32(number(argc, argv, kD), kD, prm.d, dmax, "2*d must be below 2^" + std::to_string(e),
                          " for n=" + n.text);
        !no.empty())
        return no;

    const Number f = number(argc, argv, kNf), g = number(argc, argv, kNg);
    if (auto no = check32(f, kNf, prm.nf, kParameters[kNf].hi); !no.empty()) return no;
    if (auto no = check32(g, kNg, prm.ng, kParameters[kNg].hi); !no.empty()) return no;
    // Dividing avoids forming the product, which could overflow an int. With #g = 32768 the
    // quotient is 65535, so #f = 65536 (a product of exactly 2^31) is refused and 65535 passes. A
    // missing #g is shown by its value, because its default text is "#f".
    if (prm.nf > kMaxTermProduct / prm.ng)
        return "The product #f*#g=" + f.text + "*" + (g.given ? g.text : std::to_string(prm.ng)) +
               " is out of range: at most " + std::to_string(kMaxTermProduct) + ".";

    const Parameter& P = kParameters[kP];
    const Number p = number(argc, argv, kP);
    // The comparison with 3 comes before the cast, so a negative p never reaches the primality
    // test as a huge unsigned number.
    if (p.too_large || prm.p <= 3 || !is_prime64(static_cast<std::uint64_t>(prm.p))) return refusal(P, p, P.limits);
    return "";
}

std::string usage_text() {
    std::string s = std::string("usage: ") + g_program;
    for (const Parameter& P : kParameters)
        if (position(P) == kOption) s += std::string(" [") + P.name + " " + P.value + "]";
    // Brackets nest because a number can only be given after all those before it: the openings
    // collect in one string and the closings in the other, giving "[n [d [#f [#g [p]]]]]".
    std::string numbers, close;
    for (int pos = 1;; ++pos) {
        const Parameter* at = nullptr;
        for (const Parameter& P : kParameters)
            if (position(P) == pos) at = &P;
        // The first position nobody holds ends the list, so a program's positions must run from 1
        // without a gap.
        if (at == nullptr) break;
        numbers += std::string(pos > 1 ? " [" : "[") + at->name;
        close += "]";
    }
    return s + " " + numbers + close;
}

void print_help() {
    std::printf("%s\n\n", usage_text().c_str());
    std::fputs(g_help.about != nullptr
                   ? g_help.about
                   : "Builds two random sparse polynomials f and g in n variables over Z_p, monic in x1,\n"
                     "their product A = f*g and the images of f and g at x_n = 3, then times QLIFT, the\n"
                     "sparse Hensel lifting that recovers f and g from A and the two images, and checks\n"
                     "that it found f and g.\n",
               stdout);
    std::printf(
        "\n"
        "Every number is optional; 0, or an argument that is not a number, keeps the default.\n");
    // Lines after the first of a parameter's text are indented under its first.
    const auto line = [](const Parameter& P, const std::string& head, int width) {
        // A null limits text is replaced by the range lo ... hi, while an empty one leaves the
        // limits out.
        std::string limits = P.limits != nullptr ? P.limits : std::to_string(P.lo) + " ... " + std::to_string(P.hi);
        const char* default_text =
            &P == &kParameters[kWorkers] && g_help.workers_default != nullptr ? g_help.workers_default : P.default_text;
        const std::string fallback = default_text != nullptr ? std::string(" (default ") + default_text + ")" : "";
        std::string text = std::string(P.help) + (limits.empty() ? "" : ", ") + limits + fallback;
        // The newline takes the first of width + 4 characters, leaving width + 3 spaces: the two
        // before the head, the padded head and the one after it. For width 9 that is 12.
        std::string indent(static_cast<std::size_t>(width) + 4, ' ');
        indent[0] = '\n';
        // The search resumes behind the inserted indent; starting at the same place would find the
        // new newline again and never end.
        for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + indent.size()))
            text.replace(at, 1, indent);
        std::printf("  %-*s %s\n", width, head.c_str(), text.c_str());
    };
    for (int pos = 1; pos <= kMaxNumbers; ++pos)
        for (const Parameter& P : kParameters)
            if (position(P) == pos) line(P, P.name, 9);
    std::printf("\nOptions, ahead of the numbers:\n");
    // The option column is widened to the longest head before any line is printed, so that all of
    // them align.
    int width = 10;  // "-h, --help"
    for (const Parameter& P : kParameters)
        if (position(P) == kOption)
            width = std::max(width, static_cast<int>(std::strlen(P.name) + 1 + std::strlen(P.value)));
    for (const Parameter& P : kParameters)
        if (position(P) == kOption) line(P, std::string(P.name) + " " + P.value, width);
    std::printf("  %-*s %s\n", width, "-h, --help", "this text");
    if (g_help.notes != nullptr) std::printf("\n%s", g_help.notes);
}

// Copies the pointers, not the texts, so the strings must live as long as help may be printed.
void set_program_help(const ProgramHelp& help) { g_help = help; }

void set_program_name(const char* name) { g_program = name; }

const char* program_name() { return g_program; }

// Needs to run before the command line is parsed; a name that is not in the table changes nothing.
void drop_option(const char* name) {
    for (const Parameter& P : kParameters)
        if (std::string_view(P.name) == name) g_dropped[&P - kParameters] = true;
}

int take_runtime_options(int* argc, char** argv, RuntimeOptions* opt) {
    // argv is compacted in place: kept is where the next surviving argument goes and never passes
    // k, so no unread entry is overwritten. *argc changes only on success.
    int kept = 1, k = 1;
    for (; k < *argc && option_like(argv[k]); ++k) {
        const std::string a = argv[k];
        // Parsing goes on after a help request, so a bad option behind it is still an error. Since
        // options precede numbers, the first help request kept lands in argv[1], where wants_help
        // looks.
        if (is_help(a)) {
            argv[kept++] = argv[k];
            continue;
        }
        const std::size_t eq = a.find('=');
        const std::string name = a.substr(0, eq);
        const Parameter* P = find_option(name);
        if (P == nullptr) return usage_error("unknown runtime option '" + a + "'");
        if (position(*P) != kOption) return usage_error("'" + name + "' is an option of " + kOtherProgram + " only");
        // "--json=F" carries its value behind the '='; "--json F" uses up the next argument. A
        // null value means that the line ended too early.
        const char* value = eq != std::string::npos ? argv[k] + eq + 1 : k + 1 < *argc ? argv[++k] : nullptr;
        if (const int status = apply_option(*P, value, opt); status >= 0) return status;
    }
    // With --problem the file gives the problem: only the numbers ahead of the problem's own
    // (liftpar's NumCores) may be given.
    const int first_number = k;
    for (; k < *argc; ++k) {
        if (option_like(argv[k]))
            return usage_error(std::string("option '") + argv[k] + "' after the numbers; options come first");
        // k - first_number + 1 is the position this number would have. In liftpar n is at 2, so
        // one number may pass; in liftseq n is at 1, so none may.
        if (opt->problem != nullptr && k - first_number + 1 >= position(kParameters[kN]))
            return usage_error(std::string("the problem comes from --problem ") + opt->problem + ": no number" +
                               (position(kParameters[kNumCores]) > 0 ? " but NumCores" : "") + " beside it, got '" +
                               argv[k] + "'");
        argv[kept++] = argv[k];
    }
    *argc = kept;
    // kept is at most the old argc, so this slot exists in argv.
    argv[kept] = nullptr;
    return -1;
}

void seed_stream(const RuntimeOptions& opt) {
    // The flag, not the seed's value, decides, so "--seed 0" is a request of its own.
    if (opt.seeded)
        seed_random(opt.seed);
    else
        seed_random();
}

bool wants_help(int argc, char** argv) { return argc > 1 && is_help(argv[1]); }

}  // namespace LIFT_BUILD
}  // namespace lift
