#include "fft/ntt62.hpp"

#include "arith/residue.hpp"

namespace lift {

namespace {

using u64 = std::uint64_t;

// floor(w * 2^kBits / q) and a * b mod q for residues below q: in 64-bit words when q < 2^31
// (kBits = 32), through 128 bits otherwise.
template <int kBits>
u64 quotient(u64 w, u64 q) noexcept {
    if constexpr (kBits == 32)
        return (w << 32) / q;
    else
        return shoup_quotient(w, q);
}
template <int kBits>
u64 mulmod(u64 a, u64 b, u64 q) noexcept {
    if constexpr (kBits == 32)
        return a * b % q;
    else
        return mul64s(a, b, q);
}

// Entries h ... 2h - 1 of a table: the powers w^0 ... w^(h-1) of w, an element of order 2h;
// the quotients follow n words later.
template <int kBits>
void fill_level(u64* t, int n, int h, u64 w, u64 q) {
    u64 x = 1;
    for (int j = 0; j < h; ++j) {
        t[h + j] = x;
        t[n + h + j] = quotient<kBits>(x, q);
        x = mulmod<kBits>(x, w, q);
    }
}

// Butterflies of one level, lazy: inputs and outputs below 2q.
inline void dif_level(u64* V, int n, int h, const u64* w, const u64* wq, u64 q) noexcept {
    const u64 q2 = 2 * q;
    for (int s = 0; s < n; s += 2 * h) {
        u64* X = V + s;
        u64* Y = X + h;
        for (int j = 0; j < h; ++j) {
            const u64 a = X[j], b = Y[j];
            u64 x = a + b;
            x -= x >= q2 ? q2 : 0;
            X[j] = x;
            Y[j] = mul_shoup_lazy(a - b + q2, w[j], wq[j], q);
        }
    }
}

inline void dit_level(u64* V, int n, int h, const u64* w, const u64* wq, u64 q) noexcept {
    const u64 q2 = 2 * q;
    for (int s = 0; s < n; s += 2 * h) {
        u64* X = V + s;
        u64* Y = X + h;
        for (int j = 0; j < h; ++j) {
            const u64 a = X[j];
            const u64 t = mul_shoup_lazy(Y[j], w[j], wq[j], q);
            u64 x = a + t;
            x -= x >= q2 ? q2 : 0;
            u64 y = a - t + q2;
            y -= y >= q2 ? q2 : 0;
            X[j] = x;
            Y[j] = y;
        }
    }
}

}  // namespace

template <int kBits>
NttTables<kBits> make_ntt_tables(int n, std::uint64_t q, std::uint64_t root) {
    NttTables<kBits> t;
    t.n = n;
    t.q = q;
    t.table = owned_array(4 * n);
    u64* fw = t.table.get();
    u64* iw = fw + 2 * n;
    const auto rinv = static_cast<u64>(modinv64s(static_cast<std::int64_t>(root), static_cast<std::int64_t>(q)));
    // Level h uses an element of order 2h: root^(n / 2h).
    u64 w = root, wi = rinv;
    for (int h = n / 2; h >= 1; h /= 2) {
        fill_level<kBits>(fw, n, h, w, q);
        fill_level<kBits>(iw, n, h, wi, q);
        w = mulmod<kBits>(w, w, q);
        wi = mulmod<kBits>(wi, wi, q);
    }
    t.ninv = static_cast<u64>(modinv64s(n, static_cast<std::int64_t>(q)));
    t.ninv_quot = quotient<kBits>(t.ninv, q);
    return t;
}

template NttTables<32> make_ntt_tables<32>(int n, std::uint64_t q, std::uint64_t root);
template NttTables<64> make_ntt_tables<64>(int n, std::uint64_t q, std::uint64_t root);

void ntt62_forward(const Ntt62& t, std::uint64_t* V) noexcept {
    const int n = t.n;
    const u64 q = t.q;
    const u64* w = t.fw();
    for (int h = n / 2; h >= 1; h /= 2) dif_level(V, n, h, w + h, w + n + h, q);
    for (int i = 0; i < n; ++i) {
        u64 x = V[i];
        x -= x >= 2 * q ? 2 * q : 0;
        V[i] = x - (x >= q ? q : 0);
    }
}

void ntt62_inverse(const Ntt62& t, std::uint64_t* V) noexcept {
    const int n = t.n;
    const u64 q = t.q;
    const u64* w = t.iw();
    for (int h = 1; h < n; h *= 2) dit_level(V, n, h, w + h, w + n + h, q);
    for (int i = 0; i < n; ++i) {
        const u64 x = mul_shoup_lazy(V[i], t.ninv, t.ninv_quot, q);
        V[i] = x - (x >= q ? q : 0);
    }
}

}  // namespace lift
