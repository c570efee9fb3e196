#include "hensel/diophantine.hpp"

#include "poly/dense.hpp"

#include <cstdio>

namespace lift::inline LIFT_BUILD {

int poldiosol64s(const std::uint64_t* A, const std::uint64_t* B, const std::uint64_t* E, const std::uint64_t* S, int dA,
                 int dB, int dE, int dS, std::uint64_t* sigma, std::uint64_t* tau, int* dsigma, int* dtau,
                 std::uint64_t* W, std::int64_t p) {
    // dB = -1 fails here too (every degree is at least -1): no division below sees a zero divisor.
    if (dE >= dA + dB || dS >= dB) {
        std::printf("poldiosol64s: degrees wrong: da=%d db=%d dc=%d ds=%d\n", dA, dB, dE, dS);
        return 1;
    }
    // sigma = (E mod B) * S mod B, all in W. Reducing E first keeps the product below
    // degree 2 dB - 1.
    polcopy64s(E, dE, W);
    int d = poldiv64s(W, B, dE, dB, p);
    d = polmul64s(W, S, W, d, dS, p);
    d = poldiv64s(W, B, d, dB, p);
    *dsigma = d;
    polcopy64s(W, d, sigma);

    // tau = (E - A * sigma) / B, exact when S * A = 1 (mod B).
    d = polmul64s(A, W, W, dA, d, p);
    const int dR = polsub64s(E, W, W, dE, d, p);
    if (poldiv64s(W, B, dR, dB, p) != -1) {
        std::printf("poldiosol64s: division failed\n");
        return 1;
    }
    if (dR >= dB) {
        polcopy64s(W + dB, dR - dB, tau);
        *dtau = dR - dB;
    } else {
        *dtau = -1;
    }
    return 0;
}

}  // namespace lift::inline LIFT_BUILD
