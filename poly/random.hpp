// The one pseudo-random stream of a run.
//
// A purely multiplicative generator modulo 2^64 on the global state `seed` with the
// multiplier `mult`. One draw advances the state by two multiplications and yields a
// 63-bit value. Every draw is made by sequential code (the driver, QLIFT and HenselLift2
// outside their child tasks), so the globals need no lock.
#pragma once

#include <cstdint>

namespace lift {

extern std::uint64_t seed;
extern std::uint64_t mult;

// The state every run starts from: seed = 1, mult = 0x5851f42d4c957f2b.
inline void seed_random() noexcept {
    seed = 1;
    mult = 0x5851f42d4c957f2bULL;
}

namespace detail {
// One draw: the 63-bit value r, advancing `seed`.
inline std::int64_t draw63() noexcept {
    const std::uint64_t x = mult * seed;
    const std::uint64_t y = mult * x;
    seed = y;
    return static_cast<std::int64_t>(((x >> 32) << 31) | (y >> 32));
}
}  // namespace detail

// A draw reduced into [0, |m|); m != 0.
inline std::int64_t rand64s(std::int64_t m) noexcept { return detail::draw63() % m; }

}  // namespace lift
