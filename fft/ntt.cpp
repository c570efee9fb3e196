/*
 * Radix-2 transforms over Z_p that recurse on halves down to a written-out length 4, and the
 * twiddle table they read. A call of length n uses the front of its table level and hands T + n/2
 * to both halves. The forward direction does its butterflies before recursing and the inverse
 * after, so together they give n times the input.
 */
#include "fft/ntt.hpp"

namespace lift {

void MakeW64(int n, std::uint64_t omega, std::uint64_t* T, const Modulus& mod) {
    const std::uint64_t P = mod.p();
    T[0] = 1;
    // The last word written is T[n/2 - 1]; for n <= 2 no pass runs and the table stays the single
    // word 1.
    for (int i = 0; i + 2 <= n / 2; ++i) T[i + 1] = mul64s(omega, T[i], P);
    // Level of size s starts at `at`; the one before it (size 2s) at `at - 2s`.
    int at = n / 2;
    // For n = 8, T[0..3] hold exponents 0 to 3, T[4..5] exponents 0 and 2, and T[6] exponent 0.
    for (int s = n / 4; s >= 1; s /= 2) {
        const std::uint64_t* prev = T + at - 2 * s;
        for (int i = 0; i < s; ++i) T[at + i] = prev[2 * i];
        at += s;
    }
}

namespace {

// Length-4 transform shared by both directions: w is a primitive 4th root (T[1] of the level).
inline void fft4(std::uint64_t* V, std::uint64_t w, std::uint64_t P, ModRecip rec) {
    const std::uint64_t r = add64s(V[0], V[2], P);
    const std::uint64_t m = add64s(V[1], V[3], P);
    const std::uint64_t g = sub64s(V[0], V[2], P);
    const std::uint64_t o = mulrec64(sub64s(V[1], V[3], P), w, rec);
    // Input and output are both in natural order (V[1] is the value at w), so passing the inverse
    // root gives the inverse times 4.
    V[0] = add64s(r, m, P);
    V[1] = add64s(g, o, P);
    V[2] = sub64s(r, m, P);
    V[3] = sub64s(g, o, P);
}

inline void fft2(std::uint64_t* V, std::uint64_t P) {
    const std::uint64_t a = V[0], b = V[1];
    V[0] = add64s(a, b, P);
    V[1] = sub64s(a, b, P);
}

// n >= 8. The first butterfly's twiddle is 1 and is skipped.
void forward(int n, std::uint64_t* V, const std::uint64_t* T, std::uint64_t P, ModRecip rec) {
    const int h = n / 2;
    std::uint64_t* U = V + h;
    {
        const std::uint64_t a = V[0], b = U[0];
        V[0] = add64s(a, b, P);
        U[0] = sub64s(a, b, P);
    }
    for (int i = 1; i < h; ++i) {
        const std::uint64_t a = V[i], b = U[i];
        V[i] = add64s(a, b, P);
        // Since omega^(n/2) = -1, the values at odd powers of omega are a half-length transform of
        // (a - b) omega^i.
        U[i] = mulrec64(sub64s(a, b, P), T[i], rec);
    }
    if (h == 4) {
        // Here n = 8, so T[h + 1] = T[5] = omega^2, of order 4.
        fft4(V, T[h + 1], P, rec);
        fft4(U, T[h + 1], P, rec);
    } else {
        forward(h, V, T + h, P, rec);
        forward(h, U, T + h, P, rec);
    }
}

// Needs n >= 8. The halves go first because the butterflies combine their finished results.
void inverse(int n, std::uint64_t* V, const std::uint64_t* T, std::uint64_t P, ModRecip rec) {
    const int h = n / 2;
    std::uint64_t* U = V + h;
    if (h == 4) {
        fft4(V, T[h + 1], P, rec);
        fft4(U, T[h + 1], P, rec);
    } else {
        inverse(h, V, T + h, P, rec);
        inverse(h, U, T + h, P, rec);
    }
    {
        const std::uint64_t a = V[0], b = U[0];
        V[0] = add64s(a, b, P);
        U[0] = sub64s(a, b, P);
    }
    for (int i = 1; i < h; ++i) {
        const std::uint64_t a = V[i], t = mulrec64(U[i], T[i], rec);
        V[i] = add64s(a, t, P);
        U[i] = sub64s(a, t, P);
    }
}

}  // namespace

void FFT64s1(int n, std::uint64_t* V, const std::uint64_t* T, const Modulus& mod) {
    const std::uint64_t P = mod.p();
    const ModRecip rec = mod.rec();
    // Length 1 matches no branch: V is already its own transform.
    if (n >= 8)
        forward(n, V, T, P, rec);
    else if (n == 4)
        fft4(V, T[1], P, rec);
    else if (n == 2)
        fft2(V, P);
}

void FFT64s2(int n, std::uint64_t* V, const std::uint64_t* Tinv, const Modulus& mod) {
    const std::uint64_t P = mod.p();
    const ModRecip rec = mod.rec();
    if (n >= 8)
        inverse(n, V, Tinv, P, rec);
    else if (n == 4)
        fft4(V, Tinv[1], P, rec);
    else if (n == 2)
        fft2(V, P);
}

void VECSMULREC64s(std::uint64_t* V, int n, std::uint64_t s, const Modulus& mod) {
    const ModRecip rec = mod.rec();
    for (int i = 0; i < n; ++i) V[i] = mulrec64(V[i], s, rec);
}

}  // namespace lift
