// Runs whose lifting does not end with f and g, end to end in both programs: the line that
// takes the place of the check (or reports the failed check), the summary and the status.
#include "tests/support/run_program.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace lift {
namespace {

using test::lines_of;
using test::run_program;

// Runs that do not end with lifted factors equal to f and g, in both programs: the lines just
// before the summary, the summary itself and the exit status.
//  - Over Z_7 with d = 1 the image of f at x_n = 3 loses its x2 terms: the degrees of the images
//    do not add up to those of A and QLIFT refuses the problem; a line says so and the status is 0.
//  - Over Z_5 the ratios of a group of five or more terms always collide: three choices of points
//    are rejected; a line says so in place of the check and the status is 0.
//  - Over Z_7 with d = 5 the trivariate lifting runs out of points of Z_7 for its fifth image and
//    QLIFT gives up; a line says so and the status is 0.
//  - Over Z_101 two terms of g that differ only in x_n cancel at x_n = 3, so g's image lacks a
//    monomial that g has: the lifting runs to its end with a wrong g, the check says so and the
//    status is 1.
TEST(TestProblemRun, UnsuccessfulLiftingsEndWithTheSummary) {
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> before_summary;
        int status;
        int betas;  // choices of evaluation points
    } kCases[] = {
        {{"4", "1", "30", "30", "7"},
         {"deg(a,x1)=2  deg(a,x2)=2  deg(a,xj)=2",
          "CHECK NOT RUN: QLIFT refused the problem: the degrees of the images of f and g in x1 and x2 do not add up "
          "to the degrees of A"},
         0,
         0},
        {{"5", "3", "300", "300", "5"},
         {"  supp(f) evals not distinct", "QLIFT  FAILED",
          "CHECK NOT RUN: QLIFT stopped: every choice of evaluation points gave two terms of one group the same "
          "value"},
         0,
         3},
        {{"4", "5", "10", "10", "7"},
         {"Hensel2: no point of Z_p left for image 5.", "HenselLift2 failed!",
          "CHECK NOT RUN: QLIFT stopped: the Hensel lifting of one of its images failed"},
         0,
         1},
        {{"5", "2", "30", "30", "101"},
         {"QLIFT: memory cleanup done", "CHECK FAILED: lifted f and g differ from the factors of A"},
         1,
         1},
    };
    for (const auto& c : kCases) {
        for (bool par : {false, true}) {
            SCOPED_TRACE(std::string(par ? "liftpar" : "liftseq") + " n=" + c.args[0] + " d=" + c.args[1] +
                         " p=" + c.args.back());
            auto args = c.args;
            if (par) args.insert(args.begin(), "3");
            const auto r = run_program(par ? LIFTPAR_PATH : LIFTSEQ_PATH, args);
            EXPECT_EQ(r.status, c.status);
            const auto lines = lines_of(r.out);
            const std::size_t k = c.before_summary.size();
            ASSERT_GE(lines.size(), k + 3);
            EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<std::ptrdiff_t>(k + 3), lines.end() - 3),
                      c.before_summary);
            EXPECT_TRUE(lines[lines.size() - 3].starts_with("n=" + c.args[0] + "  d=" + c.args[1] + "  t="))
                << lines[lines.size() - 3];
            EXPECT_EQ(lines.back(), "exiting");
            EXPECT_EQ(std::count(lines.begin(), lines.end(), " QLIFT BETA "), c.betas);
            EXPECT_EQ(
                std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("CHECK"); }),
                1);
        }
    }
}

}  // namespace
}  // namespace lift
