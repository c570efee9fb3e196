#include "driver/problem_run.hpp"

#include "base/random.hpp"
#include "driver/entry.hpp"
#include "driver/memory.hpp"
#include "driver/problem.hpp"
#include "runtime/task.hpp"
#include "sparse/monomial.hpp"
#include "sparse/poly_text.hpp"
#include "sparse/product_check.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace lift {
inline namespace LIFT_BUILD {

namespace {

constexpr double kProcessBytes = 8e6;
constexpr double kTermBytes = 16;                     // a coefficient and a packed monomial
constexpr double kPiecePairs = std::size_t{1} << 22;  // the pairs of a piece of a product check

// The program and its arguments, as given.
std::string joined(const std::vector<std::string>& argv) {
    std::string s = program_name();
    for (std::size_t i = 1; i < argv.size(); ++i) s += " " + argv[i];
    return s;
}

// Writes into an output file opened ahead of the run; 0, or 1 after the line that says why not.
int write_into(OutputFile& file, const ProblemView& prob, FileKind kind, const std::string& comment) {
    const std::string path = file.path();
    int err = write_problem(file.get(), prob, kind, comment);
    int close_err = 0;
    if (!file.close(&close_err) && err == 0) err = close_err != 0 ? close_err : EIO;
    if (err == 0) return 0;
    std::printf("%s: cannot write %s to %s: %s.\n", program_name(),
                kind == FileKind::kProblem ? "the problem" : "the lifted factors", path.c_str(), std::strerror(err));
    return 1;
}

// The largest exponent of one variable in a (m variables).
int largest_exponent(SparseView a, int m) {
    std::vector<int> D(static_cast<std::size_t>(m), 0);
    polnsparsevecdeg64s(a.mons.data(), a.size(), m, D.data());
    return a.size() > 0 ? *std::max_element(D.begin(), D.end()) : 0;
}

}  // namespace

bool ProblemOutputs::open(const RuntimeOptions& opt, const std::vector<std::string>& argv) {
    command = joined(argv);
    const std::pair<OutputFile*, const char*> files[] = {{&problem, opt.write_problem}, {&factors, opt.write_factors}};
    for (const auto& [file, path] : files) {
        if (path == nullptr) continue;
        int err = 0;
        if (!file->open(path, &err)) {
            std::printf("%s: cannot write %s: %s.\n", program_name(), path, std::strerror(err));
            std::fflush(stdout);
            return false;
        }
    }
    return true;
}

int ProblemOutputs::write_problem(const ProblemView& prob) {
    if (!problem.is_open()) return 0;
    return write_into(problem, prob, FileKind::kProblem,
                      "A problem of sparse Hensel lifting (docs/problem-format.md): A = f*g over Z_p in x1 ... xn,\n"
                      "f0 and g0 the images of f and g at x_n = alpha. Written by: " +
                          command);
}

int ProblemOutputs::write_factors(std::int64_t p, int n, std::uint64_t alpha, LiftedFactors& lifted) {
    if (!factors.is_open()) return 0;
    for (SparsePoly* a : {&lifted.f, &lifted.g})
        a->t = static_cast<int>(canonical_terms(a->coef.get(), a->mons.get(), static_cast<std::size_t>(a->t),
                                                Modulus(static_cast<std::uint64_t>(p))));
    ProblemView v;
    v.p = p;
    v.n = n;
    v.alpha = alpha;
    v.f = lifted.f.view();
    v.g = lifted.g.view();
    return write_into(factors, v, FileKind::kFactors, "The factors f and g lifted by: " + command);
}

std::string clashing_files(const RuntimeOptions& opt) {
    struct Named {
        const char* option;
        const char* path;
    };
    const Named files[] = {{"--problem", opt.problem},
                           {"--json", opt.json},
                           {"--write-problem", opt.write_problem},
                           {"--write-factors", opt.write_factors}};
    const auto same = [](const char* a, const char* b) {
        if (std::strcmp(a, b) == 0) return std::strcmp(a, "-") != 0;
        struct stat x {
        }, y{};
        return stat(a, &x) == 0 && stat(b, &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
    };
    for (std::size_t i = 0; i < std::size(files); ++i)
        for (std::size_t j = i + 1; j < std::size(files); ++j)
            if (files[i].path != nullptr && files[j].path != nullptr && same(files[i].path, files[j].path))
                return std::string(program_name()) + ": " + files[j].option + " and " + files[i].option +
                       " name the same file, " + files[j].path;
    return "";
}

double file_peak_bytes(double tA, double others, std::int64_t p, int degree, bool keep, int ranks, bool whole) {
    const double part = tA / std::max(ranks, 1);
    const double d = std::ceil(degree / 2.0);  // the degree bound of the factors, as the cube of d counts it
    // A piece of a product check holds its pairs twice over (the products and their sort); a
    // product of factors of A has about as many pairs as A has terms, or more.
    const double check = 2 * kTermBytes * std::min(kPiecePairs, std::max(tA, others));
    // Read whole, A (kept, or handed on as a part) and the parts sent from it take 1.5 times its
    // words; a part of it, or A lifted here, is given back as the lifting sorts it unless the
    // check needs it after.
    const double whole_bytes = whole ? 1.5 * kTermBytes * tA : 0;
    return kProcessBytes + whole_bytes + part * sorted_term_bytes(p, degree, keep && !whole) + kTermBytes * others +
           check + 32 * d * d * d;
}

int read_problem_parameters(int argc, char** argv, const RuntimeOptions& opt, const char* after_cores,
                            const MemoryShare& memory, FileStart* start, RunRecord* rec) {
    Params* const prm = &start->prm;
    FileProblem* const prob = &start->prob;
    int* const degA = start->degA;
    rec->problem = opt.problem;
    if (opt.seeded) rec->seed = opt.seed;
    const auto refuse = [&](const std::string& line, int status) {
        std::printf("%s\n", line.c_str());
        rec->error = line;
        return status;
    };
    *prm = settled_params(argc, argv);  // NumCores; the rest comes from the file
    record_params(rec, *prm);
    if (auto no = check_cores(argc, argv, *prm); !no.empty()) return refuse(no, 1);
    if constexpr (kParallel) {
        std::printf("NumCores = %d;\n", prm->NumCores);
        if (after_cores != nullptr) std::printf("%s\n", after_cores);
    }
    std::fflush(stdout);

    // The memory of A is checked as it grows, and the whole run's once the file is read.
    const std::optional<double> available = available_memory_bytes();
    const auto fits = [&](double terms, double others, std::int64_t p, int degree, bool keep) {
        const bool whole = memory.ranks > 1;
        return check_memory(file_peak_bytes(terms, others, p, degree, keep, memory.ranks, whole),
                            file_peak_bytes(terms, others, p, degree, keep, memory.ranks), memory.processes_here,
                            available, memory.hint);
    };
    const MemoryGuard guard = [&](std::size_t terms) { return fits(static_cast<double>(terms), 0, prob->p, 0, false); };
    const std::string path = std::strcmp(opt.problem, "-") == 0 ? "/dev/stdin" : opt.problem;
    const auto whole_run = [&](const FileProblem& x) {
        polnsparsevecdeg64s(x.A.mons.get(), x.A.t, x.n, degA);
        const double others = static_cast<double>(x.f0.t) + x.g0.t + x.f.t + x.g.t;
        const int degree = std::max({degA[0], degA[x.n - 1], degA[x.n - 2]});
        return fits(x.A.t, others, x.p, degree, !x.has_factors);
    };
    const ReadResult r = read_problem_file(path, prob, guard, whole_run);
    rec->read_seconds = r.read_seconds;
    if (r.status >= 0) return refuse(r.line, r.status);
    rec->verify_seconds = r.verify_seconds;

    const int n = prob->n;
    prm->n = n;
    prm->p = prob->p;
    prm->d = std::max(largest_exponent(prob->f0.view(), n - 1), largest_exponent(prob->g0.view(), n - 1));
    if (prob->has_factors)
        prm->d = std::max({prm->d, largest_exponent(prob->f.view(), n), largest_exponent(prob->g.view(), n)});
    prm->nf = prob->factor_f().size();
    prm->ng = prob->factor_g().size();
    record_params(rec, *prm);

    std::printf("n=%d  d=%d  #f=%d  #g=%d\n", prm->n, prm->d, prm->nf, prm->ng);
    std::printf("p := %lld;\n", static_cast<long long>(prm->p));
    if constexpr (kParallel)
        std::printf("\nTIME read = %9.3f s  verify = %9.3f s  #a = %d\n\n", r.read_seconds, r.verify_seconds,
                    prob->A.t);
    else
        std::printf("\nTIME read = %9.3f s  verify = %9.3f s\n\n", r.read_seconds, r.verify_seconds);
    print_degrees(n, degA);
    rec->tf = prm->nf;
    rec->tg = prm->ng;
    rec->ta = prob->A.t;
    return -1;
}

void seed_lifting_stream(const RuntimeOptions& opt, const FileProblem& prob) {
    seed_stream(opt);
    if (!opt.seeded && prob.stream) run_stream = RandomStream(*prob.stream);
}

FactorCheck file_check(const FileProblem& prob) {
    if (prob.has_factors)
        return {"CHECK: lifted f and g equal the factors of A",
                "CHECK FAILED: lifted f and g differ from the factors of A", [&prob](LiftedFactors& x) {
                    const Modulus mod(static_cast<std::uint64_t>(prob.p));
                    return same_polynomial(x.f, prob.f.view(), mod) && same_polynomial(x.g, prob.g.view(), mod);
                }};
    return {"CHECK: the product of the lifted f and g equals A",
            "CHECK FAILED: the product of the lifted f and g differs from A", [&prob](LiftedFactors& x) {
                const Modulus mod(static_cast<std::uint64_t>(prob.p));
                for (SparsePoly* a : {&x.f, &x.g})
                    a->t = static_cast<int>(
                        canonical_terms(a->coef.get(), a->mons.get(), static_cast<std::size_t>(a->t), mod));
                return compare_product(x.f.view(), x.g.view(), prob.A.view(), prob.n, mod).equal();
            }};
}

int run_problem_file(int argc, char** argv, const RuntimeOptions& opt, RunRecord* rec, ProblemOutputs* outputs) {
    rec->workers = opt.workers;
    FileStart start;
    const MemoryShare one_process;
    if (const int status = read_problem_parameters(argc, argv, opt, nullptr, one_process, &start, rec); status >= 0)
        return status;
    const Params& prm = start.prm;
    FileProblem& prob = start.prob;
    if (output_failed()) return 1;  // no benchmark whose lines go nowhere

    seed_lifting_stream(opt, prob);
    int written = 0;  // 1 when a file could not be written
    if (outputs != nullptr)
        written = outputs->write_problem(ProblemView{prob.p, prob.n, prob.alpha, run_stream.state(), prob.A.view(),
                                                     prob.f0.view(), prob.g0.view(),
                                                     prob.has_factors ? std::optional(prob.f.view()) : std::nullopt,
                                                     prob.has_factors ? std::optional(prob.g.view()) : std::nullopt});
    // The check without f and g reads A after the lifting: the lifting keeps it then, and
    // otherwise gives its pages back as it sorts it.
    const AfterSort after = prob.has_factors ? AfterSort::kReleaseA : AfterSort::kKeepA;
    LiftedFactors lifted = lift_task(prm, {prob.A, prob.f0, prob.g0, prob.alpha}, after);
    record_lifting(rec, lifted);
    const int status = report_lifting(prm, lifted, prm.nf, prm.ng, prob.A.t, file_check(prob), &rec->check);
    if (outputs != nullptr && lifted.end == QliftEnd::kDone)
        written |= outputs->write_factors(prm.p, prm.n, prob.alpha, lifted);
    return std::max(status, written);
}

}  // namespace LIFT_BUILD
}  // namespace lift
