// Naive dense univariate arithmetic over Z_p, the reference the fast routines are checked
// against: schoolbook loops, one mul64s per product, no aliasing, no tricks.
#pragma once

#include <cstdint>
#include <random>
#include <span>
#include <vector>

namespace lift::test {

// A normalised polynomial: c[0 ... deg], c[deg] != 0; the zero polynomial has deg -1 and no words.
struct Dense {
    std::vector<std::uint64_t> c;
    int deg = -1;
    bool operator==(const Dense&) const = default;
};

// The polynomial of the words w[0 ... d], with zero top words dropped.
Dense dense_of(std::span<const std::uint64_t> w);
Dense dense_of(const std::uint64_t* w, int d);

// A random polynomial of degree exactly d (d = -1 gives zero).
Dense random_dense(std::mt19937_64& rng, int d, std::int64_t p);

// A random residue in [0, p), and one in [1, p).
std::uint64_t random_residue(std::mt19937_64& rng, std::int64_t p);
std::uint64_t random_unit(std::mt19937_64& rng, std::int64_t p);

Dense naive_add(const Dense& a, const Dense& b, std::int64_t p);
Dense naive_sub(const Dense& a, const Dense& b, std::int64_t p);
Dense naive_scale(std::uint64_t s, const Dense& a, std::int64_t p);
Dense naive_mul(const Dense& a, const Dense& b, std::int64_t p);

// Schoolbook long division; b != 0.
struct QuoRem {
    Dense q;
    Dense r;
};
QuoRem naive_divrem(const Dense& a, const Dense& b, std::int64_t p);

// a made monic (a != 0).
Dense naive_monic(const Dense& a, std::int64_t p);

}  // namespace lift::test
