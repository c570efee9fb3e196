#include "driver/driver.hpp"

#include "base/random.hpp"
#include "driver/entry.hpp"
#include "driver/problem.hpp"
#include "driver/problem_run.hpp"
#include "driver/qlift_lines.hpp"
#include "driver/run_record.hpp"
#include "lift/qlift.hpp"
#include "lift/qlift_phases.hpp"
#include "runtime/task.hpp"

#include <algorithm>
#include <cstdio>
#include <string>

namespace lift {
inline namespace LIFT_BUILD {

namespace {

// The line printed in place of the check when QLIFT did not run to its end; nullptr when it
// printed nothing (n < 4: QLIFT lifts 4 or more variables and does not run).
const char* not_checked_line(QliftEnd end) {
    switch (end) {
        case QliftEnd::kDegreesDiffer:
            return "CHECK NOT RUN: QLIFT refused the problem: the degrees of the images of f and g in x1 and x2 do not "
                   "add up to the degrees of A";
        case QliftEnd::kPointsRejected:
            return "CHECK NOT RUN: QLIFT stopped: every choice of evaluation points gave two terms of one group the "
                   "same value";
        case QliftEnd::kLiftingFailed:
            return "CHECK NOT RUN: QLIFT stopped: the Hensel lifting of one of its images failed";
        case QliftEnd::kNotCalled:
        case QliftEnd::kBadArguments:
        case QliftEnd::kDone:
            break;
    }
    return nullptr;
}

}  // namespace

void record_params(RunRecord* rec, const Params& prm) {
    rec->n = prm.n;
    rec->d = prm.d;
    rec->nf = prm.nf;
    rec->ng = prm.ng;
    rec->p = prm.p;
    rec->NumCores = prm.NumCores;
}

void record_lifting(RunRecord* rec, const LiftedFactors& lifted) {
    rec->qlift_result = qlift_result(lifted.end);
    rec->qlift_end = lifted.end;
    if (lifted.end == QliftEnd::kDone) rec->qlift = LiftFigures(lifted.figures);
}

int read_parameters(int argc, char** argv, Params* prm, const char* after_cores, std::string* refusal,
                    const MemoryShare* memory) {
    seed_random();
    if (wants_help(argc, argv)) {
        print_help();
        return 0;
    }
    // Each parameter is checked before the lines that show it.
    *prm = settled_params(argc, argv);
    const auto refuse = [&](const std::string& line) {
        std::printf("%s\n", line.c_str());
        if (refusal != nullptr) *refusal = line;
        return 1;
    };
    if (auto no = check_count(argc, argv); !no.empty()) return refuse(no);
    if (auto no = check_cores(argc, argv, *prm); !no.empty()) return refuse(no);
    if constexpr (kParallel) {
        std::printf("NumCores = %d;\n", prm->NumCores);
        if (after_cores != nullptr) std::printf("%s\n", after_cores);
    }
    if (auto no = check_problem(argc, argv, *prm); !no.empty()) return refuse(no);

    if (memory != nullptr) {
        const std::string no =
            check_memory(estimated_peak_bytes(*prm, memory->ranks), estimated_peak_bytes(*prm, memory->ranks, false),
                         memory->processes_here, available_memory_bytes(), memory->hint);
        if (!no.empty()) return refuse(no);
    }

    std::printf("n=%d  d=%d  #f=%d  #g=%d\n", prm->n, prm->d, prm->nf, prm->ng);
    std::printf("p := %lld;\n", static_cast<long long>(prm->p));
    return -1;
}

int report_lifting(const Params& prm, LiftedFactors& lifted, SparseView f, SparseView g, int tA, Check* check) {
    const Modulus mod(static_cast<std::uint64_t>(prm.p));
    const FactorCheck same{
        "CHECK: lifted f and g equal the factors of A", "CHECK FAILED: lifted f and g differ from the factors of A",
        [&](LiftedFactors& x) { return same_polynomial(x.f, f, mod) && same_polynomial(x.g, g, mod); }};
    return report_lifting(prm, lifted, f.size(), g.size(), tA, same, check);
}

int report_lifting(const Params& prm, LiftedFactors& lifted, int tf, int tg, int tA, const FactorCheck& how,
                   Check* check) {
    // A lifting that ran to its end is checked against the factors it should have found; one
    // that stopped says why in place of the check.
    bool correct = true;
    if (lifted.end == QliftEnd::kDone) {
        correct = how.holds(lifted);
        std::printf("%s\n", correct ? how.passed : how.failed);
        if (check != nullptr) *check = correct ? Check::kPassed : Check::kFailed;
    } else if (const char* why = not_checked_line(lifted.end)) {
        std::printf("%s\n", why);
    }

    std::printf("n=%d  d=%d  t=%d  NumCores = %d;\n", prm.n, prm.d, tf, prm.NumCores);
    std::printf("#f=%d  #g=%d  #a=%d\n", tf, tg, tA);
    std::printf("exiting\n");
    return correct ? 0 : 1;
}

LiftedFactors lift_task(const Params& prm, const LiftingProblem& problem, AfterSort after) {
    const Modulus mod(static_cast<std::uint64_t>(prm.p));
    const QliftProblem pr{MutableSparseView::of(problem.A), problem.f0.view(), problem.g0.view(), prm.n, mod};
    QliftPrinter lines;
    QliftOptions options;
    options.NumCores = prm.NumCores;
    options.events = &lines;
    options.after_sort = after;
    LiftedFactors lifted;
    TaskGroup tg;
    tg.spawn([&] { lifted = QLIFT(pr, problem.alpha, options); });
    tg.wait();
    return lifted;
}

int run_benchmark(int argc, char** argv, const RuntimeOptions& opt, RunRecord* rec, ProblemOutputs* outputs) {
    if (opt.problem != nullptr) return run_problem_file(argc, argv, opt, rec, outputs);
    rec->workers = opt.workers;
    if (opt.seeded) rec->seed = opt.seed;
    Params prm{};
    std::string refusal;
    const MemoryShare one_process;
    const int status = read_parameters(argc, argv, &prm, nullptr, &refusal, &one_process);
    record_params(rec, prm);
    if (status >= 0) {
        rec->error = refusal;
        return status;
    }
    if (output_failed()) return 1;  // no benchmark whose lines go nowhere
    seed_stream(opt);

    // f, g, A = f*g and the images of f and g at x_n = 3; kept to the end of the run. Nothing
    // reads A's arrays after the lifting (the problem file is written before it, the summary
    // takes only the number of terms): its sort gives their pages back as it reads them.
    TestProblem prob = build_test_problem(prm);
    print_test_problem(prob);
    rec->tf = prob.f.t;
    rec->tg = prob.g.t;
    rec->ta = prob.A.t;
    rec->fxg_seconds = prob.mul_seconds;
    int written = 0;  // 1 when a problem file could not be written
    if (outputs != nullptr)
        written = outputs->write_problem(ProblemView{prm.p, prm.n, kAlpha, run_stream.state(), prob.A.view(),
                                                     prob.fi.view(), prob.gi.view(), prob.f.view(), prob.g.view()});

    LiftedFactors lifted = lift_task(prm, {prob.A, prob.fi, prob.gi, kAlpha}, AfterSort::kReleaseA);
    record_lifting(rec, lifted);
    const int checked = report_lifting(prm, lifted, prob.f.view(), prob.g.view(), prob.A.t, &rec->check);
    if (outputs != nullptr && lifted.end == QliftEnd::kDone)
        written |= outputs->write_factors(prm.p, prm.n, kAlpha, lifted);
    return std::max(checked, written);
}

}  // namespace LIFT_BUILD
}  // namespace lift
