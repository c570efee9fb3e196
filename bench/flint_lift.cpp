// flint_lift: liftseq's problem solved with FLINT, the library computer-algebra users reach for.
//
//   flint_lift [--json FILE] [--seed S] [--problem FILE] [n [d [#f [#g [p]]]]]
//
// Same command line, defaults, limits and random problem as liftseq: f and g are drawn with
// the project's generator from the same stream (--seed S: from the same seeded stream). With
// --problem FILE the problem is read and checked as liftseq reads it (driver/problem_file.hpp),
// and the lifted factors are checked as liftseq checks them. They are converted to FLINT's nmod_mpoly
// (variable 0 is x1, variable n-1 is x_n), FLINT builds A = f*g (nmod_mpoly_mul) and lifts
// x_n from the images of f and g at x_n = 3 with its sparse Zippel Hensel lifting
// (nmod_mpoly_hlift_zippel), and the lifted factors are compared with f and g. Both steps are
// timed with liftseq's clock (processor time) on one thread: FLINT's own threads are off.
#include "base/random.hpp"
#include "driver/args.hpp"
#include "driver/driver.hpp"
#include "driver/problem.hpp"
#include "driver/problem_file.hpp"
#include "driver/problem_run.hpp"
#include "driver/run_record.hpp"
#include "runtime/realtime.hpp"
#include "sparse/monomial.hpp"
#include "sparse/sparse_poly.hpp"

#include <flint/flint.h>
#include <flint/nmod_mpoly.h>
#include <flint/nmod_mpoly_factor.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using lift::Check;
using lift::Params;
using lift::RunRecord;
using lift::SparsePoly;

constexpr int kUsageError = 2;

void print_help() {
    std::printf("%s\n", lift::usage_text().c_str());
    std::printf(
        "\n"
        "Draws liftseq's problem (the same f and g for the same numbers), builds A = f*g with\n"
        "FLINT's nmod_mpoly_mul and lifts x_n from the images of f and g at x_n = 3 with FLINT's\n"
        "sparse Hensel lifting nmod_mpoly_hlift_zippel, on one thread, and checks the lifted\n"
        "factors against f and g. The numbers are liftseq's (see liftseq --help).\n"
        "\n"
        "Options, ahead of the numbers:\n"
        "  --json FILE     write the run's JSON record to FILE after the run (- for standard output)\n"
        "  --seed S        draw f and g from liftseq's stream seeded with S, and seed FLINT's points\n"
        "  --problem FILE  lift the problem of FILE as liftseq reads it (docs/problem-format.md),\n"
        "                  with no number beside it\n");
}

// FLINT's context and polynomials, released by their destructors.
class Context {
public:
    Context(int nvars, std::uint64_t p) { nmod_mpoly_ctx_init(ctx_, nvars, ORD_LEX, p); }
    ~Context() { nmod_mpoly_ctx_clear(ctx_); }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    [[nodiscard]] const nmod_mpoly_ctx_struct* get() const noexcept { return ctx_; }

private:
    nmod_mpoly_ctx_t ctx_;
};

// k polynomials of one context, in the array form that FLINT's lifting takes.
class Mpolys {
public:
    Mpolys(const Context& ctx, int k) : ctx_(ctx.get()), a_(static_cast<std::size_t>(k)) {
        for (nmod_mpoly_struct& x : a_) nmod_mpoly_init(&x, ctx_);
    }
    ~Mpolys() {
        for (nmod_mpoly_struct& x : a_) nmod_mpoly_clear(&x, ctx_);
    }
    Mpolys(const Mpolys&) = delete;
    Mpolys& operator=(const Mpolys&) = delete;
    [[nodiscard]] nmod_mpoly_struct* data() noexcept { return a_.data(); }
    [[nodiscard]] nmod_mpoly_struct* operator[](int i) noexcept { return &a_[static_cast<std::size_t>(i)]; }

private:
    const nmod_mpoly_ctx_struct* ctx_;
    std::vector<nmod_mpoly_struct> a_;
};

// Copies a into out (FLINT's variables x1 ... xn). a's monomials are packed for its own m
// variables, m <= n (x1 in the top field); x_(m+1) ... x_n get exponent 0.
void to_flint(const SparsePoly& a, int m, int n, nmod_mpoly_struct* out, const Context& ctx) {
    const int e = lift::field_width(m);
    const std::int64_t mask = (std::int64_t{1} << e) - 1;
    std::vector<ulong> exps(static_cast<std::size_t>(n), 0);
    for (int i = 0; i < a.t; ++i) {
        for (int k = 0; k < m; ++k) exps[k] = static_cast<ulong>((a.mons[i] >> ((m - 1 - k) * e)) & mask);
        nmod_mpoly_push_term_ui_ui(out, a.coef[i], exps.data(), ctx.get());
    }
    nmod_mpoly_sort_terms(out, ctx.get());
    nmod_mpoly_combine_like_terms(out, ctx.get());
}

// The degrees of A in the driver's order: entry i is the degree in x_(n-i).
void print_degrees(const nmod_mpoly_struct* A, int n, const Context& ctx) {
    std::vector<slong> deg(static_cast<std::size_t>(n));
    nmod_mpoly_degrees_si(deg.data(), A, ctx.get());
    std::printf("deg(A):");
    for (int i = 0; i < n; ++i) std::printf("  x[%d]=%lld", i, static_cast<long long>(deg[n - 1 - i]));
    std::printf("\n\n");
}

// FLINT's lifting of x_n (its variable n-1) from x_n = x_alpha: B[0] and B[1] hold the images of
// f and g on entry and the lifted factors on success. FLINT draws its own random points: from
// flint_randinit's state, or, with --seed S, from flint_randseed(S, ~S). Returns
// nmod_mpoly_hlift_zippel's result, 1 on success.
int hlift_zippel(nmod_mpoly_struct* B, const nmod_mpoly_struct* A, int n, std::uint64_t x_alpha, const Context& ctx,
                 const lift::RuntimeOptions& opt) {
    const slong m = n - 1;
    std::vector<mp_limb_t> alpha(static_cast<std::size_t>(m), x_alpha);  // alpha[m-1] is x_n's
    std::vector<slong> degs(static_cast<std::size_t>(n));
    nmod_mpoly_degrees_si(degs.data(), A, ctx.get());
    flint_rand_t state;
    flint_randinit(state);
    if (opt.seeded) flint_randseed(state, opt.seed, ~opt.seed);
    const int ok = nmod_mpoly_hlift_zippel(m, B, 2, alpha.data(), A, degs.data(), ctx.get(), state);
    flint_randclear(state);
    return ok;
}

// The end of a run: FLINT's lifting (of A, n variables, from the images in B at x_n = alpha),
// its line, the check of the factors (`check`: the lifted factors are right) and the summary.
int lift_and_check(Mpolys& B, const nmod_mpoly_struct* A, int n, int d, std::uint64_t alpha, const Context& ctx,
                   const lift::RuntimeOptions& opt, RunRecord& rec, const char* passed, const char* failed,
                   const std::function<bool(Mpolys&)>& check) {
    const double t1 = lift::realtime();
    const int ok = hlift_zippel(B.data(), A, n, alpha, ctx, opt);
    rec.qlift.Time = lift::realtime() - t1;
    rec.qlift_result = ok;
    std::printf("FLINT nmod_mpoly_hlift_zippel: result %d  Time=%9.3fs\n", ok, *rec.qlift.Time);

    int status = 0;
    if (ok == 1) {
        const bool same = check(B);
        rec.check = same ? Check::kPassed : Check::kFailed;
        std::printf("%s\n", same ? passed : failed);
        status = same ? 0 : 1;
    } else {
        std::printf("FLINT's lifting did not succeed: the factors are not checked\n");
    }
    std::printf("n=%d  d=%d  t=%d  NumCores = 1;\n", n, d, *rec.tf);
    std::printf("#f=%d  #g=%d  #a=%d\n", *rec.tf, *rec.tg, *rec.ta);
    std::printf("exiting\n");
    return status;
}

// The problem of the file of --problem, lifted by FLINT and checked as liftseq checks it.
int run_file(int argc, char** argv, const lift::RuntimeOptions& opt, RunRecord& rec) {
    lift::FileStart start;
    const int refused = lift::read_problem_parameters(argc, argv, opt, nullptr, lift::MemoryShare{}, &start, &rec);
    if (refused >= 0) return refused;
    const Params& prm = start.prm;
    const lift::FileProblem& prob = start.prob;
    const int n = prm.n;
    const Context ctx(n, static_cast<std::uint64_t>(prm.p));
    Mpolys B(ctx, 2), A(ctx, 1), FG(ctx, 2);  // the images, then the lifted factors; A; the file's f and g
    to_flint(prob.A, n, n, A[0], ctx);
    to_flint(prob.f0, n - 1, n, B[0], ctx);
    to_flint(prob.g0, n - 1, n, B[1], ctx);
    if (prob.has_factors) {
        to_flint(prob.f, n, n, FG[0], ctx);
        to_flint(prob.g, n, n, FG[1], ctx);
        return lift_and_check(
            B, A[0], n, prm.d, prob.alpha, ctx, opt, rec, "CHECK: lifted f and g equal the factors of A",
            "CHECK FAILED: lifted f and g differ from the factors of A", [&](Mpolys& x) {
                return nmod_mpoly_equal(x[0], FG[0], ctx.get()) && nmod_mpoly_equal(x[1], FG[1], ctx.get());
            });
    }
    return lift_and_check(B, A[0], n, prm.d, prob.alpha, ctx, opt, rec,
                          "CHECK: the product of the lifted f and g equals A",
                          "CHECK FAILED: the product of the lifted f and g differs from A", [&](Mpolys& x) {
                              nmod_mpoly_mul(FG[0], x[0], x[1], ctx.get());
                              return nmod_mpoly_equal(FG[0], A[0], ctx.get()) != 0;
                          });
}

int run(const Params& prm, RunRecord& rec, const lift::RuntimeOptions& opt) {
    const int n = prm.n;

    // The same f and g as liftseq, and their images at x_n = 3 as QLIFT receives them.
    lift::TestFactors fg = lift::draw_factors(prm);
    const Context ctx(n, static_cast<std::uint64_t>(prm.p));
    const lift::Modulus mod(static_cast<std::uint64_t>(prm.p));
    Mpolys FG(ctx, 2), B(ctx, 2), A(ctx, 1);  // f and g; the images, then the lifted factors; A
    to_flint(fg.f, n, n, FG[0], ctx);
    to_flint(fg.g, n, n, FG[1], ctx);
    to_flint(lift::image_at_alpha(fg.f, n, prm.d, mod), n - 1, n, B[0], ctx);
    to_flint(lift::image_at_alpha(fg.g, n, prm.d, mod), n - 1, n, B[1], ctx);
    rec.tf = fg.f.t;
    rec.tg = fg.g.t;
    fg = {};

    const double t0 = lift::realtime();
    nmod_mpoly_mul(A[0], FG[0], FG[1], ctx.get());
    rec.fxg_seconds = lift::realtime() - t0;
    rec.ta = static_cast<int>(nmod_mpoly_length(A[0], ctx.get()));
    std::printf("\nTIME fxg = %9.3f s  #a = %d\n\n", *rec.fxg_seconds, *rec.ta);
    print_degrees(A[0], n, ctx);

    return lift_and_check(
        B, A[0], n, prm.d, lift::kAlpha, ctx, opt, rec, "CHECK: lifted f and g equal the factors of A",
        "CHECK FAILED: lifted f and g differ from the factors of A", [&](Mpolys& x) {
            return nmod_mpoly_equal(x[0], FG[0], ctx.get()) && nmod_mpoly_equal(x[1], FG[1], ctx.get());
        });
}

}  // namespace

int main(int argc, char** argv) {
    flint_set_num_threads(1);
    lift::set_program_name("flint_lift");
    lift::drop_option("--write-problem");  // liftseq writes the same problem for the same numbers
    lift::drop_option("--write-factors");
    lift::RunRecorder record("flint_lift", argc, argv);  // the command as given
    // liftseq's command line: its options, its numbers, its refusals and their messages.
    lift::RuntimeOptions opt;
    if (const int status = lift::take_runtime_options(&argc, argv, &opt); status >= 0) return status;
    if (lift::wants_help(argc, argv)) {
        print_help();
        return 0;
    }
    if (const std::string clash = lift::clashing_files(opt); !clash.empty()) {
        std::printf("%s.\n", clash.c_str());
        return kUsageError;
    }
    if (!record.open(opt.json)) return kUsageError;

    Params prm{};
    RunRecord& rec = record.rec;
    rec.library = std::string("FLINT ") + flint_version;
    rec.build.flint = flint_version;
    if (opt.problem != nullptr) {
        const int status = run_file(argc, argv, opt, rec);
        flint_cleanup_master();
        return record.finish(status);
    }
    const int refused = lift::read_parameters(argc, argv, &prm, nullptr, &rec.error);  // seeds the stream
    rec.n = prm.n, rec.d = prm.d, rec.nf = prm.nf, rec.ng = prm.ng, rec.p = prm.p;
    if (opt.seeded) rec.seed = opt.seed;
    if (refused >= 0) return record.finish(refused);
    lift::seed_stream(opt);
    const int status = run(prm, rec, opt);
    flint_cleanup_master();
    return record.finish(status);
}
