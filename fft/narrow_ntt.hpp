// Number-theoretic transforms of power-of-two length over primes q < 2^31 in vector lanes: the
// transforms of fft/ntt62.hpp (the same orders, the same values) with 32-bit Shoup
// multiplications, floor(w * 2^32 / q) stored beside every twiddle w, four or more butterflies
// per instruction in 64-bit lanes. Values stay below 2q < 2^32 inside the transform and are
// reduced once at the end. The levels of fewer butterflies per block than a vector has lanes,
// and the portable code (PassCode::portable, see eval/run_pass.hpp), run one butterfly at a time.
//
// Arrays are 64-bit words holding residues below q. Everything is in place and allocates nothing
// but the tables; one table serves any number of concurrent transforms.
#pragma once

#include "base/pass_code.hpp"
#include "fft/ntt62.hpp"

#include <cstdint>

namespace lift {

// The tables of one prime q < 2^31 and one length (fft/ntt62.hpp), with 32-bit quotients.
using NarrowNtt = NttTables<32>;

// The tables for length n (a power of two) over q < 2^31 from `root`, an element of order n.
[[nodiscard]] inline NarrowNtt make_narrow_ntt(int n, std::uint64_t q, std::uint64_t root) {
    return make_ntt_tables<32>(n, q, root);
}

// Forward transform of V[0 ... n-1] (residues below q) in place, as ntt62_forward: V[r] becomes
// the value at root^rev(r); results below q.
void narrow_ntt_forward(const NarrowNtt& t, std::uint64_t* V, PassCode code = default_pass_code());

// Inverse of narrow_ntt_forward, division by n included.
void narrow_ntt_inverse(const NarrowNtt& t, std::uint64_t* V, PassCode code = default_pass_code());

}  // namespace lift
