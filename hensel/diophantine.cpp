#include "hensel/diophantine.hpp"

#include "hensel/split.hpp"

#include "arith/residue.hpp"
#include "dense/dense.hpp"
#include "dense/narrow_sums.hpp"

#include <algorithm>

namespace lift {
inline namespace LIFT_BUILD {

DiosolResult poldiosol64s(const Cofactors& c, DenseRow Er, DiosolOut& out, std::uint64_t* W, const Modulus& mod) {
    const std::uint64_t *A = c.A.coef, *B = c.B.coef, *S = c.S.coef, *E = Er.coef;
    const int dA = c.A.deg, dB = c.B.deg, dS = c.S.deg, dE = Er.deg;
    // dB = -1 fails here too (every degree is at least -1): no division below sees a zero divisor.
    if (dE >= dA + dB || dS >= dB) return {DiosolEnd::kDegreesWrong, dA, dB, dE, dS};
    // sigma = (E mod B) * S mod B, all in W. Reducing E first keeps the product below
    // degree 2 dB - 1.
    polcopy64s(E, dE, W);
    int d = poldiv64s(W, B, dE, dB, mod);
    d = polmul64s(W, S, W, d, dS, mod);
    d = poldiv64s(W, B, d, dB, mod);
    out.dsigma = d;
    polcopy64s(W, d, out.sigma);

    // tau = (E - A * sigma) / B, exact when S * A = 1 (mod B).
    d = polmul64s(A, W, W, dA, d, mod);
    const int dR = polsub64s(E, W, W, dE, d, mod);
    if (poldiv64s(W, B, dR, dB, mod) != -1) return {DiosolEnd::kDivisionFailed};
    if (dR >= dB) {
        polcopy64s(W + dB, dR - dB, out.tau);
        out.dtau = dR - dB;
    } else {
        out.dtau = -1;
    }
    return {};
}

void cofactor_tables(const Cofactors& c, std::uint64_t* T, const Modulus& mod) {
    const std::uint64_t *A = c.A.coef, *B = c.B.coef, *S = c.S.coef;
    const int dA = c.A.deg, dB = c.B.deg, dS = c.S.deg;
    const std::int64_t p = mod.sp();
    const std::uint64_t P = mod.p();
    const ModRecip rec = mod.rec();
    std::uint64_t* M = T;                                      // dB rows of dB
    std::uint64_t* Q = T + static_cast<long long>(dB) * dB;    // dA rows of dB
    std::uint64_t* col = Q + static_cast<long long>(dA) * dB;  // dB words: x^j S mod B
    std::uint64_t* rem = col + dB;                             // dB + 1 words: x^j A mod B
    std::uint64_t* quo = rem + dB + 1;                         // dA + 1 words: x^j A quo B
    const auto u = static_cast<std::uint64_t>(modinv64s(static_cast<std::int64_t>(B[dB]), p));
    // x * v mod B for v of degree below dB, in place: the top word folds back through B.
    auto times_x_mod_B = [&](std::uint64_t* v) {
        const std::uint64_t t = mulrec64(v[dB - 1], u, rec);
        for (int i = dB - 1; i >= 1; --i) v[i] = sub64s(v[i - 1], mulrec64(t, B[i], rec), P);
        v[0] = neg64s(mulrec64(t, B[0], rec), P);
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

DiosolResult diosol_tables(const Cofactors& c, const std::uint64_t* T, DenseRow Er, DiosolOut& out, std::uint64_t* W,
                           const Modulus& mod) {
    const std::uint64_t *B = c.B.coef, *E = Er.coef;
    const int dA = c.A.deg, dB = c.B.deg, dS = c.S.deg, dE = Er.deg;
    std::uint64_t* sigma = out.sigma;
    std::uint64_t* tau = out.tau;
    if (dE >= dA + dB || dS >= dB) return {DiosolEnd::kDegreesWrong, dA, dB, dE, dS};
    const std::uint64_t* M = T;
    const std::uint64_t* Q = T + static_cast<long long>(dB) * dB;
    // E = q B + r in W: r below dB, q from W[dB] on.
    polcopy64s(E, dE, W);
    const int dr = poldiv64s(W, B, dE, dB, mod);
    const int dq = dE - dB;
    polmatvec64s(M, dB, dB, W, dr + 1, sigma, mod);
    const int ds = top_degree(sigma, dB - 1);
    out.dsigma = ds;
    polmatvec64s(Q, dB, dA, sigma, ds + 1, tau, mod);
    const std::uint64_t P = mod.p();
    for (int i = 0; i < dA; ++i) tau[i] = sub64s(i <= dq ? W[dB + i] : 0, tau[i], P);
    out.dtau = top_degree(tau, dA - 1);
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

void narrow_cofactor_table(const Cofactors& cf, std::uint64_t* T, std::uint64_t* W, const Modulus& mod) {
    const std::uint64_t *A = cf.A.coef, *B = cf.B.coef, *S = cf.S.coef;
    const int dA = cf.A.deg, dB = cf.B.deg, dS = cf.S.deg;
    const std::int64_t p = mod.sp();
    const std::uint64_t P = mod.p();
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

DiosolResult narrow_diosol(const Cofactors& c, const std::uint64_t* T, DenseRow Er, DiosolOut& out, const Modulus& mod,
                           int tasks) {
    const std::uint64_t* E = Er.coef;
    const int dA = c.A.deg, dB = c.B.deg, dS = c.S.deg, dE = Er.deg;
    if (dE >= dA + dB || dS >= dB) return {DiosolEnd::kDegreesWrong, dA, dB, dE, dS};
    std::uint64_t* sigma = out.sigma;
    std::uint64_t* tau = out.tau;
    const NarrowPrime M(mod.p());
    const long long stride = narrow_table_stride(dA, dB);
    // Pieces of at least 64 words (some 64 (dE + 1) products), starting on whole packed words.
    constexpr int kGrain = 64;
    split_range(dB, tasks, kGrain, 2,
                [&](int lo, int hi) { narrow_combine_packed(E, T + lo / 2, stride, dE + 1, hi - lo, sigma + lo, M); });
    const std::uint64_t* Ttau = T + packed_words(dB);
    split_range(dA, tasks, kGrain, 2,
                [&](int lo, int hi) { narrow_combine_packed(E, Ttau + lo / 2, stride, dE + 1, hi - lo, tau + lo, M); });
    out.dsigma = top_degree(sigma, dB - 1);
    out.dtau = top_degree(tau, dA - 1);
    return {};
}

bool cofactor_products_pay(int dA, int dB, const Modulus& mod, bool tables) noexcept {
    // Per solve at dA = dB (bench/diophantine_bench.cpp): over p itself (one modulus) the
    // products beat the narrow table from about dx = 1400 and poldiosol64s from 300; over the
    // narrow primes in lanes (2^31 - 1) the narrow table from 1600 and poldiosol64s from 600;
    // over three word primes (2^63 - 25) the cofactor tables from 1600 and poldiosol64s from
    // 1500. Their set-up is cheaper than the tables' from dx = 200 on.
    const int dx = dA + dB;
    const bool one = fast_cofactor_moduli(dA, dB, mod) == 1;
    const bool narrow = mod.p() < kNarrowPrimeLimit;
    if (tables) return dx >= (one ? 1400 : 1600);
    return dx >= (one ? 300 : narrow ? 600 : 1500);
}

CofactorSolver::CofactorSolver(const Cofactors& c, const Modulus& mod, const CofactorWork& work)
    : c_(c), route_(Route::kDivisions), work_(work), mod_(mod) {
    const int dA = c.A.deg, dB = c.B.deg, dS = c.S.deg;
    if (dB < 1 || dA < 0 || dS >= dB) return;
    const bool tables = work.T != nullptr;
    // The narrow table's sums split into tasks, the products do not: with tasks to split into,
    // the narrow table stays wherever there is room for it.
    const bool split_table = tables && work.tasks > 1 && mod.p() < kNarrowPrimeLimit;
    if (!split_table && cofactor_products_pay(dA, dB, mod, tables)) {
        products_.emplace(c, mod);
        if (products_->exact()) {
            route_ = Route::kProducts;
            return;
        }
        products_.reset();
    }
    if (!tables) return;
    if (mod.p() < kNarrowPrimeLimit) {
        route_ = Route::kNarrowTable;
        narrow_cofactor_table(c, work.T, work.W, mod);
    } else {
        route_ = Route::kTables;
        cofactor_tables(c, work.T, mod);
    }
}

DiosolResult CofactorSolver::operator()(DenseRow E, DiosolOut& out) const {
    switch (route_) {
        case Route::kNarrowTable:
            return narrow_diosol(c_, work_.T, E, out, mod_, work_.tasks);
        case Route::kTables:
            return diosol_tables(c_, work_.T, E, out, work_.W, mod_);
        case Route::kProducts:
            return (*products_)(E, out);
        case Route::kDivisions:
            break;
    }
    return poldiosol64s(c_, E, out, work_.W, mod_);
}

}  // namespace LIFT_BUILD
}  // namespace lift
