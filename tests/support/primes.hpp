// The primes of the tests, each defined once with what makes it worth testing, and the sets the
// tests loop over. Every entry is prime (the tests rely on it: inverses, roots of unity).
#pragma once

#include <cstdint>

namespace lift::test {

// Small fields: ratios, points and residues collide often.
inline constexpr std::int64_t kP5 = 5;  // the smallest modulus the programs take (3 < p)
inline constexpr std::int64_t kP7 = 7;
inline constexpr std::int64_t kP11 = 11;
inline constexpr std::int64_t kP101 = 101;

// The word sizes the residue code distinguishes.
inline constexpr std::int64_t kP31 = 2147483647;           // 2^31 - 1, the programs' default; p - 1 = 2 * odd
inline constexpr std::int64_t kPast31 = 2147483659;        // 2^31 + 11, the first prime past 2^31
inline constexpr std::int64_t kBelow32 = 4294967291;       // 2^32 - 5, the last prime below 2^32
inline constexpr std::int64_t kPast32 = 4294967311;        // 2^32 + 15, the first prime past 2^32
inline constexpr std::int64_t kP61 = 2305843009213693951;  // 2^61 - 1
inline constexpr std::int64_t kP63 = 9223372036854775783;  // 2^63 - 25, the largest prime below 2^63

// Around the bounds of the wide pass's forms (eval/run_pass_wide.hpp: 52-bit words below 2^51).
inline constexpr std::int64_t kBelow50 = 1125899906842597;     // 2^50 - 27
inline constexpr std::int64_t kPast50 = 1125899906842679;      // 2^50 + 55
inline constexpr std::int64_t kBelow51 = 2251799813685119;     // 2^51 - 129, the last prime below 2^51
inline constexpr std::int64_t kPast51 = 2251799813685269;      // 2^51 + 21, the first prime past 2^51
inline constexpr std::int64_t kBelow52 = 4503599627370449;     // 2^52 - 47
inline constexpr std::int64_t kPast52 = 4503599627370517;      // 2^52 + 21
inline constexpr std::int64_t kBelow62 = 4611686018427387847;  // 2^62 - 57
inline constexpr std::int64_t kPast62 = 4611686018427388039;   // 2^62 + 135

// Fourier primes: p - 1 has a large power of two, so transforms of that length exist.
inline constexpr std::int64_t kFourier29 = 469762049;           // 7 * 2^26 + 1
inline constexpr std::int64_t kFourier30 = 998244353;           // 119 * 2^23 + 1, primitive element not tabulated
inline constexpr std::int64_t kFourier32 = 3221225473;          // 3 * 2^30 + 1
inline constexpr std::int64_t kFourier58 = 0x280000000000001;   // 5 * 2^55 + 1
inline constexpr std::int64_t kFourier63 = 0x5700000000000001;  // 87 * 2^56 + 1, above 2^62

// One prime of every size, small ones included: for routines on residues and sparse terms.
inline constexpr std::int64_t kTestPrimes[] = {kP5, kP7, kP31, kPast31, kFourier32, kP61, kFourier63, kP63};

// The word-size primes alone: for tests that need many distinct residues (random nodes,
// coprime random polynomials, points to lift at).
inline constexpr std::int64_t kWordPrimes[] = {kP31, kPast31, kFourier32, kP61, kFourier63, kP63};

// Primes with transforms of length 2^12 and more.
inline constexpr std::int64_t kFourierPrimes[] = {kFourier32, kFourier63, kFourier58, kFourier29};

}  // namespace lift::test
