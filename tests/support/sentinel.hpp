// Marks for memory a routine must not write, or must write before it is read.
#pragma once

#include <cstdint>

namespace lift::test {

// Above 2^63, so never a residue of any test prime.
inline constexpr std::uint64_t kSentinel = 0xdeadbeefcafef00d;

// Below -1, so never a degree (-1 for the zero polynomial) nor a count.
inline constexpr int kIntSentinel = -77;

}  // namespace lift::test
