// The one pseudo-random stream of a run: the test problem, QLIFT's points and the Hensel
// liftings' points are all drawn from it, in a fixed order, so that both programs build and
// lift the same problem.
//
// RandomStream is a multiplicative generator modulo 2^64: its state is multiplied by
// kMultiplier twice per draw. The low bits of such a state repeat with short periods, so a
// draw keeps the high 32 bits of both new states. The run's stream is `run_stream`; every draw
// from it is made by sequential code (the driver, QLIFT and HenselLift2 outside their child
// tasks), so it needs no lock.
#pragma once

#include <cstdint>

namespace lift {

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

class RandomStream {
public:
    // 3 mod 8, which gives a multiplicative generator modulo 2^64 its longest period: from the
    // odd state 1 the stream runs through 2^62 states before it repeats.
    static constexpr std::uint64_t kMultiplier = 0x5851f42d4c957f2bULL;

    // The state every run starts from, 1.
    constexpr RandomStream() noexcept = default;
    // The stream from a state (odd, as the generator needs: a problem file's stream key).
    constexpr explicit RandomStream(std::uint64_t state) noexcept : state_(state) {}
    // The stream of --seed S.
    [[nodiscard]] static constexpr RandomStream seeded(std::uint64_t S) noexcept {
        return RandomStream(seeded_state(S));
    }

    [[nodiscard]] constexpr std::uint64_t state() const noexcept { return state_; }

    // One draw in [0, 2^63), advancing the state by two steps x and y: the high half of x in
    // bits 31 ... 62 and the high half of y in bits 0 ... 31 (the two overlap in bit 31, joined
    // by an or).
    constexpr std::int64_t draw63() noexcept {
        const std::uint64_t x = kMultiplier * state_;
        const std::uint64_t y = kMultiplier * x;
        state_ = y;
        return static_cast<std::int64_t>(((x >> 32) << 31) | (y >> 32));
    }

    // A draw reduced into [0, |m|); m != 0.
    constexpr std::int64_t below(std::int64_t m) noexcept { return draw63() % m; }

private:
    std::uint64_t state_ = 1;
};

// The stream of the run.
extern RandomStream run_stream;

// The run's stream from the state every run starts from, or from the state of --seed S.
inline void seed_random() noexcept { run_stream = RandomStream{}; }
inline void seed_random(std::uint64_t S) noexcept { run_stream = RandomStream::seeded(S); }

// A draw from the run's stream reduced into [0, |m|); m != 0.
inline std::int64_t rand64s(std::int64_t m) noexcept { return run_stream.below(m); }

}  // namespace lift
