// The benchmarks' inputs: xorshift64 from fixed seeds, so that every run times the same numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lift::bench {

inline constexpr std::uint64_t kSeed = 88172645463325252ULL;

struct Xorshift {
    std::uint64_t s = kSeed;
    std::uint64_t next() noexcept {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
    // The next residue mod p.
    std::uint64_t operator()(std::uint64_t p) noexcept { return next() % p; }
};

// n residues mod p, as words of type W, from the generator started at seed.
template <class W = std::uint64_t>
std::vector<W> random_residues(std::uint64_t p, std::size_t n, std::uint64_t seed = kSeed) {
    Xorshift r{seed};
    std::vector<W> v(n);
    for (auto& e : v) e = static_cast<W>(r(p));
    return v;
}

}  // namespace lift::bench
