// The library interface (include/lift/lift.hpp) over the programs' own routines: the problem is
// packed and checked as a problem file is (driver/problem_file.hpp), lifted by QLIFT on a task
// arena of its own, and the product of the lifted factors compared with A.
#include <lift/lift.hpp>

#include "arith/modulus.hpp"
#include "arith/residue.hpp"
#include "base/random.hpp"
#include "driver/args.hpp"
#include "driver/problem_file.hpp"
#include "driver/qlift_lines.hpp"
#include "lift/qlift.hpp"
#include "runtime/task_runtime.hpp"
#include "sparse/monomial.hpp"
#include "sparse/poly_text.hpp"
#include "sparse/product_check.hpp"

#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lift {

namespace {

constexpr int kLeastVariables = 4;  // QLIFT lifts in x4 ... at least
constexpr int kMostCores = 64;      // QLIFT's range of NumCores

// The stream of a call's random points: that of the programs' --seed S, or without a seed the
// stream every run of the programs starts from. Each call has its own.
RandomStream stream_of(const LiftOptions& options) noexcept {
    return options.seed ? RandomStream::seeded(*options.seed) : RandomStream{};
}

// Ends a call before QLIFT has run: only the status and the message are set, so f, g and the
// figures keep their defaults.
LiftResult refused(std::string why) {
    LiftResult r;
    r.status = LiftStatus::kRefused;
    r.message = std::move(why);
    return r;
}

// The terms of a (m variables) packed into *out and brought to canonical form; "" or why not.
std::string pack_terms(const Polynomial& a, const char* name, int m, std::uint64_t p, SparsePoly* out) {
    if (a.variables() != m)
        return std::string(name) + " has " + std::to_string(a.variables()) + " variables, the problem needs " +
               std::to_string(m);
    const int w = field_width(m);
    const auto top = static_cast<std::int64_t>((std::uint64_t{1} << w) - 1);
    *out = SparsePoly::with_room(std::max<int>(static_cast<int>(a.size()), 1));
    std::size_t t = 0;
    for (const Term& term : a.terms()) {
        // Polynomial::add stores a vector of any length, so the length is tested before the loop
        // below reads exps[0] ... exps[m-1].
        if (term.exps.size() != static_cast<std::size_t>(m))
            return std::string(name) + ": a term has " + std::to_string(term.exps.size()) + " exponents, not " +
                   std::to_string(m);
        if (term.coef >= p)
            return std::string(name) + ": the coefficient " + std::to_string(term.coef) + " is not below p";
        std::int64_t mon = 0;
        for (int v = 0; v < m; ++v) {
            const int e = term.exps[static_cast<std::size_t>(v)];
            // An exponent outside this range would spill into the field of a neighbouring variable
            // and turn the term into another monomial.
            if (e < 0 || e > top)
                return std::string(name) + ": the exponent " + std::to_string(e) + " of x" + std::to_string(v + 1) +
                       " is out of range: 0 ... " + std::to_string(top) + " for " + std::to_string(m) + " variables";
            // x1 takes the highest field and the last variable the lowest, so comparing two packed
            // words compares the exponents of x1 first. With m = 3 and w = 10, x1^2*x3 would
            // become 2 * 2^20 + 1 = 2097153.
            mon += static_cast<std::int64_t>(e) << ((m - 1 - v) * w);
        }
        out->coef.get()[t] = term.coef;
        out->mons.get()[t] = mon;
        ++t;
    }
    // The terms are canonicalised in place, and the count returned, not t, becomes the length.
    // Modulus(p) relies on packed_problem having tested p.
    out->t = static_cast<int>(canonical_terms(out->coef.get(), out->mons.get(), t, Modulus(p)));
    return "";
}

// The canonical polynomial a (m variables) as terms, highest monomial first.
Polynomial unpacked(SparseView a, int m) {
    const int w = field_width(m);
    const std::int64_t mask = (std::int64_t{1} << w) - 1;
    Polynomial out(m);
    // Canonical terms lie in ascending order, so walking down from the last index puts the highest
    // monomial first.
    for (int i = a.size() - 1; i >= 0; --i) {
        const auto k = static_cast<std::size_t>(i);
        std::vector<int> exps(static_cast<std::size_t>(m));
        for (int v = 0; v < m; ++v)
            exps[static_cast<std::size_t>(v)] = static_cast<int>((a.mons[k] >> ((m - 1 - v) * w)) & mask);
        out.add(a.coef[k], std::move(exps));
    }
    return out;
}

// The problem packed and checked as a problem file is; "" or the refusal.
std::string packed_problem(const Problem& pr, FileProblem* prob) {
    // p is settled first, since the tests of alpha and of the coefficients compare with it. The
    // upper bound also lets p fit the signed field of FileProblem.
    if (pr.p <= 3 || pr.p > static_cast<std::uint64_t>(INT64_MAX) || !is_prime64(pr.p))
        return "p = " + std::to_string(pr.p) + " is not a prime with 3 < p < 2^63";
    if (pr.n < kLeastVariables || pr.n > kDegreeTable)
        return "n = " + std::to_string(pr.n) + " is out of range: " + std::to_string(kLeastVariables) + " ... " +
               std::to_string(kDegreeTable);
    if (pr.alpha < 1 || pr.alpha >= pr.p) return "alpha = " + std::to_string(pr.alpha) + " is out of range: 1 ... p-1";
    prob->p = static_cast<std::int64_t>(pr.p);
    prob->n = pr.n;
    prob->alpha = pr.alpha;
    const std::pair<const Polynomial*, std::pair<const char*, SparsePoly*>> polys[] = {
        {&pr.A, {"A", &prob->A}}, {&pr.f0, {"f0", &prob->f0}}, {&pr.g0, {"g0", &prob->g0}}};
    for (const auto& [a, named] : polys) {
        // A is told apart by its address: it has all n variables, f0 and g0 one fewer. With n = 5,
        // a term of A needs 5 exponents and a term of f0 or g0 needs 4.
        const int m = a == &pr.A ? pr.n : pr.n - 1;
        if (auto no = pack_terms(*a, named.first, m, pr.p, named.second); !no.empty()) return no;
    }
    return verify_problem(*prob, "the problem");
}

// The braces fill LiftFigures by position: this list must keep the order of its members, as a swap
// of two values of one type would still compile.
LiftFigures figures_of(const QliftFigures& q) {
    return LiftFigures{q.s, q.time, q.hen2, q.sort, q.eval, q.solve, q.horner, q.init};
}

LiftStatus status_of(QliftEnd end) {
    switch (end) {
        case QliftEnd::kPointsRejected:
            return LiftStatus::kPointsRejected;
        case QliftEnd::kLiftingFailed:
            return LiftStatus::kLiftingFailed;
        case QliftEnd::kDone:
            return LiftStatus::kLifted;
        default:
            return LiftStatus::kRefused;
    }
}

// Serves runs of QLIFT that did not end in kLifted. kRefused takes the default here, while
// refusals made before the run carry their own message.
const char* failure_message(LiftStatus s) {
    switch (s) {
        case LiftStatus::kPointsRejected:
            return "every choice of evaluation points collided within a group of terms";
        case LiftStatus::kLiftingFailed:
            return "an image could not be lifted: f and g are not of the form the lifting assumes";
        case LiftStatus::kCheckFailed:
            return "the product of the lifted f and g differs from A";
        default:
            return "the lifting refused the problem";
    }
}

}  // namespace

// Appends the term as given, without testing its exponents or merging equal monomials; pack_terms
// does the tests later. The returned reference lets calls be chained.
Polynomial& Polynomial::add(std::uint64_t coef, std::vector<int> exps) {
    terms_.push_back(Term{coef, std::move(exps)});
    return *this;
}

// Writes the terms in the order stored. Coefficient 3 with exponents {2, 0, 1} gives 3*x1^2*x3:
// zero exponents are skipped and an exponent of 1 is left unwritten.
std::string Polynomial::to_string() const {
    if (terms_.empty()) return "0";
    std::string s;
    for (const Term& t : terms_) {
        if (!s.empty()) s += " + ";
        std::string mon;
        for (std::size_t v = 0; v < t.exps.size(); ++v) {
            if (t.exps[v] == 0) continue;
            if (!mon.empty()) mon += '*';
            mon += 'x';  // (appended piece by piece: GCC 12 warns of an overlap in "x" + ...)
            mon += std::to_string(v + 1);
            if (t.exps[v] != 1) (mon += '^') += std::to_string(t.exps[v]);
        }
        if (mon.empty())
            s += std::to_string(t.coef);
        else if (t.coef == 1)
            s += mon;
        else
            s += std::to_string(t.coef) + "*" + mon;
    }
    return s;
}

const char* status_name(LiftStatus status) noexcept {
    switch (status) {
        case LiftStatus::kLifted:
            return "lifted";
        case LiftStatus::kRefused:
            return "refused";
        case LiftStatus::kPointsRejected:
            return "points rejected";
        case LiftStatus::kLiftingFailed:
            return "lifting failed";
        case LiftStatus::kCheckFailed:
            return "check failed";
    }
    return "unknown";
}

// Tests the options, packs the problem, runs QLIFT, then multiplies the factors back before
// handing them out. The failures found here come back as a status with a message, and f and g are
// filled only under kLifted.
LiftResult lift_factors(const Problem& problem, const LiftOptions& options) {
    const int threads = options.threads == 0 ? default_task_threads() : options.threads;
    if (threads < 1) return refused("threads = " + std::to_string(options.threads) + " is out of range: 0 or more");
    // With 96 threads and num_cores = 0 this gives min(96, 64) = 64. threads is at least 1 here,
    // so the default is in range and the next test can refuse only an explicit num_cores.
    const int cores = options.num_cores == 0 ? std::min(threads, kMostCores) : options.num_cores;
    if (cores < 1 || cores > kMostCores)
        return refused("num_cores = " + std::to_string(options.num_cores) + " is out of range: 0 ... 64");

    FileProblem prob;
    if (auto no = packed_problem(problem, &prob); !no.empty()) return refused(std::move(no));

    RandomStream stream = stream_of(options);
    const Modulus mod(static_cast<std::uint64_t>(prob.p));
    const QliftProblem pr{MutableSparseView::of(prob.A), prob.f0.view(), prob.g0.view(), prob.n, mod};
    std::optional<QliftPrinter> lines;  // the progress lines, as the programs print them
    if (options.progress) lines.emplace(options.progress);
    QliftOptions qo;
    qo.NumCores = cores;
    // The pointer leads into the optional itself, so lines may be reset only after QLIFT has
    // returned; without progress it is null.
    qo.events = lines ? &*lines : nullptr;
    qo.stream = &stream;
    LiftedFactors lifted;
    // The arena caps the threads working on QLIFT's tasks, the caller included, even if cores is
    // larger. execute returns after the lambda has finished, so the locals captured by reference
    // are still alive.
    tbb::task_arena arena(threads);
    arena.execute([&] { lifted = QLIFT(pr, prob.alpha, qo); });
    lines.reset();

    LiftResult r;
    r.status = status_of(lifted.end);
    if (lifted.end == QliftEnd::kDone) {
        r.figures = figures_of(lifted.figures);
        // Both factors are made canonical before the comparison, and unpacked relies on the
        // ascending order.
        for (SparsePoly* a : {&lifted.f, &lifted.g})
            a->t = static_cast<int>(canonical_terms(a->coef.get(), a->mons.get(), static_cast<std::size_t>(a->t), mod));
        if (compare_product(lifted.f.view(), lifted.g.view(), prob.A.view(), prob.n, mod)
                .equal()) {  // QLIFT only reads A
            r.f = unpacked(lifted.f.view(), prob.n);
            r.g = unpacked(lifted.g.view(), prob.n);
        } else {
            // f and g stay unfilled, so factors that fail the check do not reach the caller; the
            // figures of the run are kept.
            r.status = LiftStatus::kCheckFailed;
        }
    }
    if (r.status != LiftStatus::kLifted) r.message = failure_message(r.status);
    return r;
}

}  // namespace lift
