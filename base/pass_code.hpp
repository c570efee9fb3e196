// Which code a vector kernel runs: the instruction set chosen at run time (Highway's dynamic
// dispatch: AVX-512, AVX2, SSE4, NEON, ...), or the portable form (plain C++, one lane, baseline
// instructions), the code that runs on machines without a vector unit Highway knows. The
// environment variable LIFT_EVAL_PORTABLE (set and not "0") makes the portable form the default
// of every kernel that has one.
#pragma once

namespace lift {

enum class PassCode { best, portable };

// True when the environment asks for the portable form (LIFT_EVAL_PORTABLE set and not "0");
// read once per process.
[[nodiscard]] bool portable_forced() noexcept;

// The code kernels use when the caller has no preference: portable when forced, else best.
[[nodiscard]] PassCode default_pass_code() noexcept;

}  // namespace lift
