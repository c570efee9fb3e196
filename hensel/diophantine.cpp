#include "hensel/diophantine.hpp"

#include "hensel/split.hpp"

#include "arith/modulus.hpp"
#include "arith/residue.hpp"
#include "dense/dense.hpp"
#include "dense/narrow_sums.hpp"

#include <algorithm>

namespace lift {
inline namespace LIFT_BUILD {

DiosolResult poldiosol64s(const std::uint64_t* A, const std::uint64_t* B, const std::uint64_t* E,
                          const std::uint64_t* S, int dA, int dB, int dE, int dS, std::uint64_t* sigma,
                          std::uint64_t* tau, int* dsigma, int* dtau, std::uint64_t* W, std::int64_t p) {
    const Modulus mod(static_cast<std::uint64_t>(p));
    // dB = -1 fails here too (every degree is at least -1): no division below sees a zero divisor.
    if (dE >= dA + dB || dS >= dB) return {DiosolEnd::kDegreesWrong, dA, dB, dE, dS};
    // sigma = (E mod B) * S mod B, all in W. Reducing E first keeps the product below
    // degree 2 dB - 1.
    polcopy64s(E, dE, W);
    int d = poldiv64s(W, B, dE, dB, mod);
    d = polmul64s(W, S, W, d, dS, mod);
    d = poldiv64s(W, B, d, dB, mod);
    *dsigma = d;
    polcopy64s(W, d, sigma);

    // tau = (E - A * sigma) / B, exact when S * A = 1 (mod B).
    d = polmul64s(A, W, W, dA, d, mod);
    const int dR = polsub64s(E, W, W, dE, d, mod);
    if (poldiv64s(W, B, dR, dB, mod) != -1) return {DiosolEnd::kDivisionFailed};
    if (dR >= dB) {
        polcopy64s(W + dB, dR - dB, tau);
        *dtau = dR - dB;
    } else {
        *dtau = -1;
    }
    return {};
}

void cofactor_tables(const std::uint64_t* A, const std::uint64_t* B, const std::uint64_t* S, int dA, int dB, int dS,
                     std::uint64_t* T, std::int64_t p) {
    const auto P = static_cast<std::uint64_t>(p);
    const Modulus mod(P);
    const ModRecip rec = mod.rec();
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
    int dr = poldiv64s(quo, B, dA, dB, mod);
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

DiosolResult diosol_tables(const std::uint64_t* E, int dA, int dB, int dE, int dS, const std::uint64_t* B,
                           const std::uint64_t* T, std::uint64_t* sigma, std::uint64_t* tau, int* dsigma, int* dtau,
                           std::uint64_t* W, std::int64_t p) {
    if (dE >= dA + dB || dS >= dB) return {DiosolEnd::kDegreesWrong, dA, dB, dE, dS};
    const Modulus mod(static_cast<std::uint64_t>(p));
    const std::uint64_t* M = T;
    const std::uint64_t* Q = T + static_cast<long long>(dB) * dB;
    // E = q B + r in W: r below dB, q from W[dB] on.
    polcopy64s(E, dE, W);
    const int dr = poldiv64s(W, B, dE, dB, mod);
    const int dq = dE - dB;
    polmatvec64s(M, dB, dB, W, dr + 1, sigma, mod);
    const int ds = top_degree(sigma, dB - 1);
    *dsigma = ds;
    polmatvec64s(Q, dB, dA, sigma, ds + 1, tau, mod);
    const auto P = static_cast<std::uint64_t>(p);
    for (int i = 0; i < dA; ++i) tau[i] = sub64s(i <= dq ? W[dB + i] : 0, tau[i], P);
    *dtau = top_degree(tau, dA - 1);
    return {};
}

namespace {

// Row j of the narrow table from sigma (dB words) and tau (dA words).
void store_row(const std::uint64_t* sigma, int dB, const std::uint64_t* tau, int dA, std::uint64_t* row) {
    auto pack = [](const std::uint64_t* v, int n, std::uint64_t* out) {
        for (int e = 0; e < n; e += 2) out[e / 2] = packed_word(v[e], e + 1 < n ? v[e + 1] : 0);
    };
    pack(sigma, dB, row);
    pack(tau, dA, row + packed_words(dB));
}

}  // namespace

void narrow_cofactor_table(const std::uint64_t* A, int dA, const std::uint64_t* B, int dB, const std::uint64_t* S,
                           int dS, std::uint64_t* T, std::uint64_t* W, std::int64_t p) {
    const auto P = static_cast<std::uint64_t>(p);
    const Modulus mod(P);
    const ModRecip rec = mod.rec();
    std::uint64_t* sigma = W;        // dB words
    std::uint64_t* tau = W + dB;     // dA words
    std::uint64_t* prod = tau + dA;  // dA + dB words: 1 - S A, then its quotient by B
    for (int i = 0; i < dB; ++i) sigma[i] = i <= dS ? S[i] : 0;
    // tau_0 = (1 - S A) / B, exact.
    int d = polmul64s(A, S, prod, dA, dS, mod);
    for (int i = 0; i <= d; ++i) prod[i] = neg64s(prod[i], P);
    if (d < 0) {
        prod[0] = 1;
        d = 0;
    } else {
        prod[0] = add64s(prod[0], 1, P);
        d = top_degree(prod, d);
    }
    (void)poldiv64s(prod, B, d, dB, mod);
    for (int i = 0; i < dA; ++i) tau[i] = d >= dB && i <= d - dB ? prod[dB + i] : 0;
    const auto u = static_cast<std::uint64_t>(modinv64s(static_cast<std::int64_t>(B[dB]), p));
    const long long stride = narrow_table_stride(dA, dB);
    for (int j = 0; j < dA + dB; ++j) {
        if (j > 0) {
            // x sigma = c B + sigma', x tau + c A = tau' (its word dA cancels).
            const std::uint64_t c = mulrec64(sigma[dB - 1], u, rec);
            for (int i = dB - 1; i >= 1; --i) sigma[i] = sub64s(sigma[i - 1], mulrec64(c, B[i], rec), P);
            sigma[0] = neg64s(mulrec64(c, B[0], rec), P);
            for (int i = dA - 1; i >= 1; --i) tau[i] = add64s(tau[i - 1], mulrec64(c, A[i], rec), P);
            if (dA > 0) tau[0] = mulrec64(c, A[0], rec);
        }
        store_row(sigma, dB, tau, dA, T + j * stride);
    }
}

DiosolResult narrow_diosol(const std::uint64_t* E, int dA, int dB, int dE, int dS, const std::uint64_t* T,
                           std::uint64_t* sigma, std::uint64_t* tau, int* dsigma, int* dtau, std::int64_t p,
                           int tasks) {
    if (dE >= dA + dB || dS >= dB) return {DiosolEnd::kDegreesWrong, dA, dB, dE, dS};
    const NarrowPrime M(static_cast<std::uint64_t>(p));
    const long long stride = narrow_table_stride(dA, dB);
    // Pieces of at least 64 words (some 64 (dE + 1) products), starting on whole packed words.
    constexpr int kGrain = 64;
    split_range(dB, tasks, kGrain, 2,
                [&](int lo, int hi) { narrow_combine_packed(E, T + lo / 2, stride, dE + 1, hi - lo, sigma + lo, M); });
    const std::uint64_t* Ttau = T + packed_words(dB);
    split_range(dA, tasks, kGrain, 2,
                [&](int lo, int hi) { narrow_combine_packed(E, Ttau + lo / 2, stride, dE + 1, hi - lo, tau + lo, M); });
    *dsigma = top_degree(sigma, dB - 1);
    *dtau = top_degree(tau, dA - 1);
    return {};
}

bool cofactor_products_pay(int dA, int dB, std::int64_t p, bool tables) noexcept {
    // Per solve at dA = dB (bench/diophantine_bench.cpp): over p itself (one modulus) the
    // products beat the narrow table from about dx = 1400 and poldiosol64s from 300; over the
    // narrow primes in lanes (2^31 - 1) the narrow table from 1600 and poldiosol64s from 600;
    // over three word primes (2^63 - 25) the cofactor tables from 1600 and poldiosol64s from
    // 1500. Their set-up is cheaper than the tables' from dx = 200 on.
    const int dx = dA + dB;
    const bool one = fast_cofactor_moduli(dA, dB, static_cast<std::uint64_t>(p)) == 1;
    const bool narrow = static_cast<std::uint64_t>(p) < kNarrowPrimeLimit;
    if (tables) return dx >= (one ? 1400 : 1600);
    return dx >= (one ? 300 : narrow ? 600 : 1500);
}

CofactorSolver::CofactorSolver(const std::uint64_t* A, int dA, const std::uint64_t* B, int dB, const std::uint64_t* S,
                               int dS, bool tables, std::uint64_t* T, std::uint64_t* W, std::int64_t p, int tasks)
    : A_(A), B_(B), S_(S), dA_(dA), dB_(dB), dS_(dS), route_(Route::kDivisions), T_(T), W_(W), p_(p), tasks_(tasks) {
    if (dB < 1 || dA < 0 || dS >= dB) return;
    // The narrow table's sums split into tasks, the products do not: with tasks to split into,
    // the narrow table stays wherever there is room for it.
    const bool split_table = tables && tasks > 1 && static_cast<std::uint64_t>(p) < kNarrowPrimeLimit;
    if (!split_table && cofactor_products_pay(dA, dB, p, tables)) {
        products_.emplace(A, dA, B, dB, S, dS, p);
        if (products_->exact()) {
            route_ = Route::kProducts;
            return;
        }
        products_.reset();
    }
    if (!tables) return;
    if (static_cast<std::uint64_t>(p) < kNarrowPrimeLimit) {
        route_ = Route::kNarrowTable;
        narrow_cofactor_table(A, dA, B, dB, S, dS, T, W, p);
    } else {
        route_ = Route::kTables;
        cofactor_tables(A, B, S, dA, dB, dS, T, p);
    }
}

DiosolResult CofactorSolver::operator()(const std::uint64_t* E, int dE, std::uint64_t* sigma, std::uint64_t* tau,
                                        int* dsigma, int* dtau) const {
    switch (route_) {
        case Route::kNarrowTable:
            return narrow_diosol(E, dA_, dB_, dE, dS_, T_, sigma, tau, dsigma, dtau, p_, tasks_);
        case Route::kTables:
            return diosol_tables(E, dA_, dB_, dE, dS_, B_, T_, sigma, tau, dsigma, dtau, W_, p_);
        case Route::kProducts:
            return (*products_)(E, dE, sigma, tau, dsigma, dtau);
        case Route::kDivisions:
            break;
    }
    return poldiosol64s(A_, B_, E, S_, dA_, dB_, dE, dS_, sigma, tau, dsigma, dtau, W_, p_);
}

}  // namespace LIFT_BUILD
}  // namespace lift
