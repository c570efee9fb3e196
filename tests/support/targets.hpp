// The kernels' tests on every code they can run: each Highway target compiled into the kernels
// and supported by this machine (AVX3, AVX2, SSE4, ... on x86), pinned in turn for the run-time
// dispatch, and the portable code (PassCode::portable). Each is a value of the test's parameter,
// named after it, so a failure names the code that failed.
//
//   class RunPass : public test::OnEveryTarget {};
//   LIFT_TEST_ON_EVERY_TARGET(RunPass);
//   TEST_P(RunPass, SumsEqualNaiveSums) { ... run_pass32(..., code()) ... narrow_lanes(code()) ... }
//
// While a test runs, the dispatch of every Highway kernel of the process (those without a
// PassCode too) goes to the pinned target; the portable value pins the build's baseline, the
// target of the portable code. A test passes code() to every kernel it calls and takes lane
// counts from that code, never from the machine.
#pragma once

#include "eval/run_pass.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace lift::test {

struct KernelTarget {
    std::int64_t target = 0;         // the Highway target the dispatch is pinned to
    PassCode code = PassCode::best;  // best: that target's code; portable: the portable code
};

// The supported vector targets compiled into the kernels, best first, then the portable code.
[[nodiscard]] std::vector<KernelTarget> kernel_targets();

// The name of the test parameter: "AVX3", "AVX2", "SSE4", ... or "portable".
[[nodiscard]] std::string kernel_target_name(const testing::TestParamInfo<KernelTarget>& param);

// What gtest prints for the parameter: the name of the test parameter.
void PrintTo(const KernelTarget& t, std::ostream* out);

// The name pass_target() gives for the code of t: the Highway name of the target it runs on.
[[nodiscard]] std::string highway_target_name(const KernelTarget& t);

// A test run once per kernel target, the target pinned for the whole test.
class OnEveryTarget : public testing::TestWithParam<KernelTarget> {
protected:
    void SetUp() override;
    void TearDown() override;
    [[nodiscard]] PassCode code() const { return GetParam().code; }
};

}  // namespace lift::test

// Instantiates the TEST_P tests of a suite derived from OnEveryTarget on every kernel target.
#define LIFT_TEST_ON_EVERY_TARGET(suite)                                                         \
    INSTANTIATE_TEST_SUITE_P(Target, suite, ::testing::ValuesIn(::lift::test::kernel_targets()), \
                             ::lift::test::kernel_target_name)
