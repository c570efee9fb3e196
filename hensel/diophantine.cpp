#include "hensel/diophantine.hpp"

#include "poly/dense.hpp"

#include "poly/residue.hpp"

#include <algorithm>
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

void cofactor_tables(const std::uint64_t* A, const std::uint64_t* B, const std::uint64_t* S, int dA, int dB, int dS,
                     std::uint64_t* T, std::int64_t p) {
    const auto P = static_cast<std::uint64_t>(p);
    const ModRecip rec = recip1(P);
    std::uint64_t* M = T;                                      // dB rows of dB
    std::uint64_t* Q = T + static_cast<long long>(dB) * dB;    // dA rows of dB
    std::uint64_t* col = Q + static_cast<long long>(dA) * dB;  // dB words: x^j S mod B
    std::uint64_t* rem = col + dB;                             // dB + 1 words: x^j A mod B
    std::uint64_t* quo = rem + dB + 1;                         // dA + 1 words: x^j A quo B
    const auto u = static_cast<std::uint64_t>(modinv64s(static_cast<std::int64_t>(B[dB]), p));
    // x * c mod B for c of degree below dB, in place: the top word folds back through B.
    auto times_x_mod_B = [&](std::uint64_t* c) {
        const std::uint64_t t = mulrec64(c[dB - 1], u, rec);
        for (int i = dB - 1; i >= 1; --i) c[i] = sub64s(c[i - 1], mulrec64(t, B[i], rec), P);
        c[0] = neg64s(mulrec64(t, B[0], rec), P);
        return t;
    };
    for (int i = 0; i < dB; ++i) col[i] = i <= dS ? S[i] : 0;
    // A = quo * B + rem.
    for (int i = 0; i <= dA; ++i) quo[i] = A[i];
    int dr = poldiv64s(quo, B, dA, dB, p);
    for (int i = 0; i < dB; ++i) rem[i] = i <= std::min(dr, dA) ? quo[i] : 0;
    if (dA >= dB) {
        for (int i = 0; i <= dA - dB; ++i) quo[i] = quo[dB + i];
        for (int i = dA - dB + 1; i < dA; ++i) quo[i] = 0;
    } else {
        for (int i = 0; i < dA; ++i) quo[i] = 0;
    }
    for (int j = 0; j < dB; ++j) {
        if (j > 0) {
            times_x_mod_B(col);
            // x^j A = (x quo + t) B + (x rem - t B): the new quotient shifts up by one.
            const std::uint64_t t = times_x_mod_B(rem);
            for (int i = dA - 1; i >= 1; --i) quo[i] = quo[i - 1];
            if (dA > 0) quo[0] = t;
        }
        for (int i = 0; i < dB; ++i) M[static_cast<long long>(i) * dB + j] = col[i];
        for (int i = 0; i < dA; ++i) Q[static_cast<long long>(i) * dB + j] = quo[i];
    }
}

int diosol_tables(const std::uint64_t* E, int dA, int dB, int dE, int dS, const std::uint64_t* B,
                  const std::uint64_t* T, std::uint64_t* sigma, std::uint64_t* tau, int* dsigma, int* dtau,
                  std::uint64_t* W, std::int64_t p) {
    if (dE >= dA + dB || dS >= dB) {
        std::printf("poldiosol64s: degrees wrong: da=%d db=%d dc=%d ds=%d\n", dA, dB, dE, dS);
        return 1;
    }
    const std::uint64_t* M = T;
    const std::uint64_t* Q = T + static_cast<long long>(dB) * dB;
    // E = q B + r in W: r below dB, q from W[dB] on.
    polcopy64s(E, dE, W);
    const int dr = poldiv64s(W, B, dE, dB, p);
    const int dq = dE - dB;
    polmatvec64s(M, dB, dB, W, dr + 1, sigma, p);
    const int ds = top_degree(sigma, dB - 1);
    *dsigma = ds;
    polmatvec64s(Q, dB, dA, sigma, ds + 1, tau, p);
    const auto P = static_cast<std::uint64_t>(p);
    for (int i = 0; i < dA; ++i) tau[i] = sub64s(i <= dq ? W[dB + i] : 0, tau[i], P);
    *dtau = top_degree(tau, dA - 1);
    return 0;
}

}  // namespace lift::inline LIFT_BUILD
