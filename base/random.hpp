// The one pseudo-random stream of a run: the test problem, QLIFT's points and the Hensel
// liftings' points are all drawn from it, in a fixed order, so that both programs build and
// lift the same problem.
//
// A multiplicative generator modulo 2^64: the state `seed` is multiplied by `mult` twice per
// draw. The low bits of such a state repeat with short periods, so a draw keeps the high 32
// bits of both new states. Every draw is made by sequential code (the driver, QLIFT and
// HenselLift2 outside their child tasks), so the globals need no lock.
#pragma once

#include <cstdint>

namespace lift {

extern std::uint64_t seed;
extern std::uint64_t mult;

// The state every run starts from. The multiplier 0x5851f42d4c957f2b is 3 mod 8, which gives
// a multiplicative generator modulo 2^64 its longest period: from the odd seed 1 the state
// runs through 2^62 values before it repeats.
inline void seed_random() noexcept {
    seed = 1;
    mult = 0x5851f42d4c957f2bULL;
}

// The state of the stream that --seed S asks for: S mixed through the finaliser of the
// SplitMix64 generator (Steele, Lea and Flood, 2014), which makes nearby seeds give unrelated
// states, and made odd, as the generator needs. The mixing is a bijection and the low bit is
// then set: each odd state comes from two seeds, the default state 1 too.
[[nodiscard]] constexpr std::uint64_t seeded_state(std::uint64_t S) noexcept {
    std::uint64_t z = S + 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return (z ^ (z >> 31)) | 1;
}

// The stream of --seed S: seed_random()'s multiplier from the state seeded_state(S).
inline void seed_random(std::uint64_t S) noexcept {
    seed = seeded_state(S);
    mult = 0x5851f42d4c957f2bULL;
}

namespace detail {
// One draw, advancing `seed` by two states x and y: the high half of x in bits 31 ... 62 and
// the high half of y in bits 0 ... 31 (the two overlap in bit 31, joined by an or), a value in
// [0, 2^63).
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
