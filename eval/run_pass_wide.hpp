// The forms of the wide run pass (p > 2^32, 64-bit words; the contract is run_pass64's in
// eval/run_pass.hpp) and the choice among them.
//
// - scalar: one term at a time in 64-bit registers (BMI2's multiplication on x86), Shoup or
//   Montgomery as the ratios are stored. Every machine.
// - lanes: Shoup's product in the 64-bit lanes of the vectors, the high word of a * rq made
//   of four 32x32->64 multiplications, a * r - q * p of two 64-bit ones on AVX-512 (of two
//   32x32->64 and two 32-bit ones on AVX2).
// - ifma (AVX-512 IFMA): below kIfmaPrimeBound, Shoup's product in 52-bit words (three
//   52x52->104 multiply-adds); above, the quotient from one multiply-add and three 64-bit low
//   products, a * r - q * p from two more.
// The vector forms take ratios in Shoup's form and every p < 2^63; they read the quotients
// stored beside the ratios or make those of each block of terms themselves.
//
// Which forms a machine has depends on the instruction set Highway chose for the process
// (hwy::SupportedTargets(), which tests may narrow): lanes on AVX2 and AVX-512, ifma on AVX-512
// where the processor has IFMA. run_pass64 takes the fastest of them (ifma, lanes, scalar:
// bench/run_pass_bench.cpp measures them side by side).
#pragma once

#include "eval/run_pass.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

namespace lift {

enum class WideForm { scalar, lanes, ifma };

// The ifma form works in 52-bit words below this bound: a * r - q * p < 2p <= 2^52.
inline constexpr std::uint64_t kIfmaPrimeBound = std::uint64_t{1} << 51;

// Whether `form` runs the pass for M (its prime and its stored form) on the instruction set
// chosen now.
[[nodiscard]] bool wide_form_runs(WideForm form, const WideModulus& M) noexcept;

// The form run_pass64 takes for M with `code`: the portable code is always scalar.
[[nodiscard]] WideForm wide_form(const WideModulus& M, PassCode code) noexcept;

// The name of a form on the instruction set chosen now ("AVX3 lanes", "AVX2 scalar", ...).
[[nodiscard]] std::string wide_form_name(WideForm form);

// run_pass64 in the given form, which must run M (wide_form_runs); quot may be nullptr for the
// vector forms, which then make the quotients of each block of terms.
void run_pass64_form(WideForm form, const PassTerms<std::uint64_t>& t, int images, WideModulus M, PassSums out);

// The quotients floor(r[i] * 2^64 / p) (r[i] < p, i < n) as the vector forms of the instruction
// set chosen now make them for their blocks (for the tests).
void wide_lane_quotients(const std::uint64_t* r, std::uint64_t* rq, std::size_t n, std::uint64_t p);

// The scalar form on the instruction set chosen now (eval/run_pass.cpp).
void run_pass64_scalar(const PassTerms<std::uint64_t>& t, int images, WideModulus M, PassSums out);

}  // namespace lift
