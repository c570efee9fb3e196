// liblift against the programs: the problems liftseq writes, lifted through the library, give
// the factors liftseq writes and the number of images it prints; the refusals of problems the
// lifting cannot take; a lifting that fails is reported, never returned as factors.
#include <lift/lift.hpp>

#include "driver/problem_file.hpp"
#include "sparse/monomial.hpp"
#include "tests/support/run_program.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <latch>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace lift::test {
namespace {

std::string temp_path(const std::string& name) {
    return testing::TempDir() + "lift_api_test_" + std::to_string(getpid()) + "_" + name;
}

// A canonical polynomial of the programs (ascending) as the library's, highest term first.
Polynomial as_library(SparseView a, int m) {
    const int w = field_width(m);
    const std::int64_t mask = (std::int64_t{1} << w) - 1;
    Polynomial out(m);
    for (int i = a.size() - 1; i >= 0; --i) {
        std::vector<int> e(static_cast<std::size_t>(m));
        for (int v = 0; v < m; ++v)
            e[static_cast<std::size_t>(v)] =
                static_cast<int>((a.mons[static_cast<std::size_t>(i)] >> ((m - 1 - v) * w)) & mask);
        out.add(a.coef[static_cast<std::size_t>(i)], e);
    }
    return out;
}

Problem as_library(const FileProblem& prob) {
    Problem pr;
    pr.p = static_cast<std::uint64_t>(prob.p);
    pr.n = prob.n;
    pr.alpha = prob.alpha;
    pr.A = as_library(prob.A.view(), prob.n);
    pr.f0 = as_library(prob.f0.view(), prob.n - 1);
    pr.g0 = as_library(prob.g0.view(), prob.n - 1);
    return pr;
}

// The problem and the lifted factors of one liftseq run, and the images it made.
struct ProgramRun {
    FileProblem problem, factors;
    int images = -1;
    int status = -1;
    bool lifted = false;  // the lifting ran to its end and passed the check
};

ProgramRun run_liftseq(const std::vector<std::string>& numbers) {
    ProgramRun run;
    const std::string problem = temp_path("problem.txt"), factors = temp_path("factors.txt");
    std::vector<std::string> args = {"--write-problem", problem, "--write-factors", factors};
    args.insert(args.end(), numbers.begin(), numbers.end());
    const RunResult r = run_program(LIFTSEQ_PATH, args);
    run.status = r.status;
    if (const auto at = r.out.find("QLIFT(s="); at != std::string::npos) run.images = std::stoi(r.out.substr(at + 8));
    const ReadResult read = read_problem_file(problem, &run.problem);
    EXPECT_EQ(read.status, -1) << read.line;
    run.lifted = r.out.find("\nCHECK: ") != std::string::npos;
    if (run.lifted) {
        std::string text;
        if (std::FILE* in = std::fopen(factors.c_str(), "rb")) {
            char buf[1 << 16];
            for (std::size_t k; (k = std::fread(buf, 1, sizeof buf, in)) > 0;) text.append(buf, k);
            std::fclose(in);
        }
        EXPECT_EQ(parse_problem_text(text, factors, FileKind::kFactors, &run.factors), "");
    }
    std::remove(problem.c_str());
    std::remove(factors.c_str());
    return run;
}

// liftseq's problems through the library, on one thread and on several: the factors liftseq
// lifted, the images it made, on primes below 2^31, below 2^32 and above.
TEST(LiftApi, LiftsTheProblemsLiftseqWritesToItsFactors) {
    const std::vector<std::vector<std::string>> problems = {{"5", "4", "200", "180"},
                                                            {"7", "5", "300", "250", "4294967291"},
                                                            {"6", "3", "150", "150", "9223372036854775783"},
                                                            {"9", "2", "400", "400", "1000003"}};
    for (const auto& numbers : problems) {
        const ProgramRun run = run_liftseq(numbers);
        ASSERT_TRUE(run.lifted) << numbers[0];
        const Problem pr = as_library(run.problem);
        const Polynomial f = as_library(run.factors.f.view(), pr.n), g = as_library(run.factors.g.view(), pr.n);
        for (const int threads : {1, 3}) {
            LiftOptions opt;
            opt.threads = threads;
            const LiftResult r = lift_factors(pr, opt);
            SCOPED_TRACE("n = " + numbers[0] + ", threads = " + std::to_string(threads));
            ASSERT_EQ(r.status, LiftStatus::kLifted) << r.message;
            EXPECT_EQ(r.message, "");
            EXPECT_EQ(r.f, f);
            EXPECT_EQ(r.g, g);
            EXPECT_EQ(r.figures.images, run.images);
            EXPECT_GE(r.figures.total, r.figures.eval);
        }
    }
}

// Another stream of random points lifts the same factors.
TEST(LiftApi, AnySeedLiftsTheSameFactors) {
    const ProgramRun run = run_liftseq({"6", "4", "300", "300"});
    ASSERT_TRUE(run.lifted);
    const Problem pr = as_library(run.problem);
    for (const std::uint64_t seed : {1u, 5u, 123456789u}) {
        LiftOptions opt;
        opt.seed = seed;
        opt.threads = 2;
        const LiftResult r = lift_factors(pr, opt);
        ASSERT_EQ(r.status, LiftStatus::kLifted) << r.message;
        EXPECT_EQ(r.f, as_library(run.factors.f.view(), pr.n));
        EXPECT_EQ(r.g, as_library(run.factors.g.view(), pr.n));
    }
}

// Two liftings on two threads at once lift as each does alone: the same factors from the same
// points, each call drawing from a stream of its own (several rounds, both started together).
TEST(LiftApi, CallsOnTwoThreadsAtOnceLiftAsAlone) {
    const ProgramRun a = run_liftseq({"7", "4", "300", "300"});
    const ProgramRun b = run_liftseq({"6", "5", "200", "250", "4294967291"});
    ASSERT_TRUE(a.lifted && b.lifted);
    const Problem pa = as_library(a.problem), pb = as_library(b.problem);
    struct Call {
        LiftResult r;
        std::vector<std::string> points;  // the lines of the points drawn
    };
    const auto lift = [](const Problem& pr) {
        Call c;
        LiftOptions opt;
        opt.threads = 2;
        opt.seed = 7;
        opt.progress = [&c](std::string_view line) {
            if (line.starts_with(" beta[")) c.points.emplace_back(line);
        };
        c.r = lift_factors(pr, opt);
        return c;
    };
    const Call alone_a = lift(pa), alone_b = lift(pb);
    ASSERT_EQ(alone_a.r.status, LiftStatus::kLifted) << alone_a.r.message;
    ASSERT_EQ(alone_b.r.status, LiftStatus::kLifted) << alone_b.r.message;
    ASSERT_FALSE(alone_a.points.empty());
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        Call x, y;
        std::latch start(2);
        std::thread ta([&] {
            start.arrive_and_wait();
            x = lift(pa);
        });
        std::thread tb([&] {
            start.arrive_and_wait();
            y = lift(pb);
        });
        ta.join();
        tb.join();
        ASSERT_EQ(x.r.status, LiftStatus::kLifted) << x.r.message;
        ASSERT_EQ(y.r.status, LiftStatus::kLifted) << y.r.message;
        EXPECT_EQ(x.r.f, alone_a.r.f);
        EXPECT_EQ(x.r.g, alone_a.r.g);
        EXPECT_EQ(y.r.f, alone_b.r.f);
        EXPECT_EQ(y.r.g, alone_b.r.g);
        EXPECT_EQ(x.points, alone_a.points);
        EXPECT_EQ(y.points, alone_b.points);
    }
}

// A small problem by hand: f = x1^2 + x2*x4 + 2, g = x1 + x3 + x4^2 + 1 over Z_101.
Problem small_problem() {
    Problem pr;
    pr.p = 101;
    pr.n = 4;
    pr.alpha = 3;
    // A = f*g = x1^3 + x1^2*x3 + x1^2*x4^2 + x1^2 + x1*x2*x4 + x2*x3*x4 + x2*x4^3 + x2*x4
    //           + 2*x1 + 2*x3 + 2*x4^2 + 2
    pr.A = Polynomial(4);
    pr.A.add(1, {3, 0, 0, 0}).add(1, {2, 0, 1, 0}).add(1, {2, 0, 0, 2}).add(1, {2, 0, 0, 0}).add(1, {1, 1, 0, 1});
    pr.A.add(1, {0, 1, 1, 1}).add(1, {0, 1, 0, 3}).add(1, {0, 1, 0, 1}).add(2, {1, 0, 0, 0}).add(2, {0, 0, 1, 0});
    pr.A.add(2, {0, 0, 0, 2}).add(2, {0, 0, 0, 0});
    pr.f0 = Polynomial(3);
    pr.f0.add(1, {2, 0, 0}).add(3, {0, 1, 0}).add(2, {0, 0, 0});  // x1^2 + 3*x2 + 2
    pr.g0 = Polynomial(3);
    pr.g0.add(1, {1, 0, 0}).add(1, {0, 0, 1}).add(10, {0, 0, 0});  // x1 + x3 + 10
    return pr;
}

TEST(LiftApi, LiftsAProblemByHand) {
    const LiftResult r = lift_factors(small_problem());
    ASSERT_EQ(r.status, LiftStatus::kLifted) << r.message;
    EXPECT_EQ(r.f.to_string(), "x1^2 + x2*x4 + 2");
    EXPECT_EQ(r.g.to_string(), "x1 + x3 + x4^2 + 1");
}

// The progress lines are QLIFT's lines as the programs print them, one at a time without their
// newline, from the call's first to its last.
TEST(LiftApi, ProgressReceivesTheProgramsLines) {
    std::vector<std::string> lines;
    LiftOptions opt;
    opt.threads = 1;
    opt.progress = [&lines](std::string_view line) { lines.emplace_back(line); };
    const LiftResult r = lift_factors(small_problem(), opt);
    ASSERT_EQ(r.status, LiftStatus::kLifted) << r.message;
    ASSERT_GE(lines.size(), 10u);
    EXPECT_EQ(lines.front(), "QLIFT:  j=4  n=1  p=101  alpha=3  NumCores=1");
    EXPECT_EQ(lines[1], "deg(f,x1)=2  deg(f,x2)=1");
    EXPECT_EQ(lines.back(), "QLIFT: memory cleanup done");
    const std::string timing = "QLIFT(s=" + std::to_string(r.figures.images) + ") Time=";
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(timing); }),
              1);
    for (const auto& l : lines) EXPECT_EQ(l.find('\n'), std::string::npos) << l;

    // A lifting that fails: its lines up to the failure.
    lines.clear();
    const ProgramRun run = run_liftseq({"4", "5", "10", "10", "7"});
    EXPECT_NE(lift_factors(as_library(run.problem), opt).status, LiftStatus::kLifted);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Hensel1: deg(G)>0"), lines.end());
    EXPECT_EQ(lines.back(), "HenselLift2 failed!");
}

// Problems and options the lifting cannot take: refused with the reason, nothing lifted.
TEST(LiftApi, RefusesWhatTheLiftingCannotTake) {
    struct Case {
        const char* what;
        void (*damage)(Problem&, LiftOptions&);
        const char* message;  // a part of the refusal
    };
    const Case cases[] = {
        {"p not prime", [](Problem& pr, LiftOptions&) { pr.p = 100; }, "p = 100 is not a prime"},
        {"p too small", [](Problem& pr, LiftOptions&) { pr.p = 3; }, "is not a prime with 3 < p < 2^63"},
        {"n below 4", [](Problem& pr, LiftOptions&) { pr.n = 3; }, "n = 3 is out of range: 4 ... 16"},
        {"alpha zero", [](Problem& pr, LiftOptions&) { pr.alpha = 0; }, "alpha = 0 is out of range"},
        {"alpha p", [](Problem& pr, LiftOptions&) { pr.alpha = 101; }, "alpha = 101 is out of range"},
        {"f0 of 4 variables", [](Problem& pr, LiftOptions&) { pr.f0 = Polynomial(4); },
         "f0 has 4 variables, the problem needs 3"},
        {"a short term",
         [](Problem& pr, LiftOptions&) {
             pr.g0.add(1, {1, 1});
         },
         "g0: a term has 2 exponents, not 3"},
        {"coefficient p",
         [](Problem& pr, LiftOptions&) {
             pr.A.add(101, {0, 0, 0, 0});
         },
         "A: the coefficient 101 is not below p"},
        {"exponent too large",
         [](Problem& pr, LiftOptions&) {
             pr.A.add(1, {0, 0, 0, 1 << 15});
         },
         "A: the exponent 32768 of x4 is out of range: 0 ... 32767 for 4 variables"},
        {"negative exponent",
         [](Problem& pr, LiftOptions&) {
             pr.f0.add(1, {0, -1, 0});
         },
         "the exponent -1 of x2"},
        {"A not f0*g0 at alpha",
         [](Problem& pr, LiftOptions&) {
             pr.A.add(1, {0, 1, 0, 0});
         },
         "A at x4 = 3 is not f0*g0"},
        {"not monic",
         [](Problem& pr, LiftOptions&) {
             pr.f0.add(1, {2, 0, 0});
         },
         "f0 is not monic in x1"},
        {"threads", [](Problem&, LiftOptions& o) { o.threads = -1; }, "threads = -1 is out of range"},
        {"num_cores", [](Problem&, LiftOptions& o) { o.num_cores = 65; }, "num_cores = 65 is out of range: 0 ... 64"},
    };
    for (const Case& c : cases) {
        Problem pr = small_problem();
        LiftOptions opt;
        c.damage(pr, opt);
        const LiftResult r = lift_factors(pr, opt);
        EXPECT_EQ(r.status, LiftStatus::kRefused) << c.what;
        EXPECT_NE(r.message.find(c.message), std::string::npos) << c.what << ": " << r.message;
        EXPECT_EQ(r.f.size() + r.g.size(), 0u) << c.what;
    }
}

// Factors not of the form the lifting assumes (liftseq's failing problems, written as it draws
// them): a failure with its reason, as liftseq's status 1, and no factors.
TEST(LiftApi, ReportsALiftingThatFails) {
    for (const auto& numbers :
         std::vector<std::vector<std::string>>{{"4", "5", "10", "10", "7"}, {"5", "3", "300", "300", "5"}}) {
        const ProgramRun run = run_liftseq(numbers);
        EXPECT_FALSE(run.lifted) << numbers[0];
        const LiftResult r = lift_factors(as_library(run.problem));
        EXPECT_NE(r.status, LiftStatus::kLifted) << numbers[0];
        EXPECT_NE(r.status, LiftStatus::kRefused) << r.message;
        EXPECT_FALSE(r.message.empty());
        EXPECT_EQ(r.f.size() + r.g.size(), 0u);
    }
}

}  // namespace
}  // namespace lift::test
