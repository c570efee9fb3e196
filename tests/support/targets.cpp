#include "tests/support/targets.hpp"

#include <hwy/highway.h>
#include <hwy/targets.h>

namespace lift::test {

// This file is compiled with the flags of the kernels (the same project, poly's options), so
// its HWY_TARGETS are the targets foreach_target compiled them for and its HWY_STATIC_TARGET is
// their baseline, the target of the portable code.
std::vector<KernelTarget> kernel_targets() {
    std::vector<KernelTarget> out;
    for (const std::int64_t t : hwy::SupportedAndGeneratedTargets())
        if (t != HWY_STATIC_TARGET) out.push_back({t, PassCode::best});
    out.push_back({HWY_STATIC_TARGET, PassCode::portable});
    return out;
}

namespace {

std::string name_of(const KernelTarget& t) {
    return t.code == PassCode::portable ? "portable" : hwy::TargetName(t.target);
}

}  // namespace

std::string kernel_target_name(const testing::TestParamInfo<KernelTarget>& param) { return name_of(param.param); }

void PrintTo(const KernelTarget& t, std::ostream* out) { *out << name_of(t); }

std::string highway_target_name(const KernelTarget& t) { return hwy::TargetName(t.target); }

void OnEveryTarget::SetUp() { hwy::SetSupportedTargetsForTest(GetParam().target); }

void OnEveryTarget::TearDown() { hwy::SetSupportedTargetsForTest(0); }

}  // namespace lift::test
