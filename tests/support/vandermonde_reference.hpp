// Naive data for transposed Vandermonde systems, and one system solved on fresh arrays.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace lift::test {

// v[k] = sum_i c[i] * m[i]^(k + shift) mod p for k = 0 ... m.size()-1.
std::vector<std::uint64_t> power_sums(const std::vector<std::uint64_t>& m, const std::vector<std::uint64_t>& c,
                                      int shift, std::int64_t p);

// n pairwise distinct non-zero residues.
std::vector<std::uint64_t> distinct_nodes(std::mt19937_64& rng, int n, std::int64_t p);

// n residues, about one in five of them 0.
std::vector<std::uint64_t> random_coefficients(std::mt19937_64& rng, int n, std::int64_t p);

// VandermondeSolver on the nodes m and the values v, its scratch and output starting as
// sentinels: the solution x.
std::vector<std::uint64_t> solve_group(const std::vector<std::uint64_t>& m, const std::vector<std::uint64_t>& v,
                                       std::int64_t p);

}  // namespace lift::test
