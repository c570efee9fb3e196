#include "sparse/sparse.hpp"

#include "arith/modmul.hpp"
#include "arith/residue.hpp"
#include "base/alloc.hpp"
#include "sparse/radix_sort.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <utility>

namespace lift {

namespace {

constexpr int kInsertionMax = 40;

// a when b holds, else c; written so that the compiler keeps it free of branches.
template <class T>
inline T select(bool b, T a, T c) noexcept {
    const auto m = static_cast<std::uint64_t>(-static_cast<std::int64_t>(b));
    const auto x = static_cast<std::uint64_t>(a), y = static_cast<std::uint64_t>(c);
    return static_cast<T>(y ^ ((x ^ y) & m));
}

// The partition step on t >= 2 entries. The pivot (entry t/2) is taken out and entry 0
// moved into its place, leaving a hole at i-1 = 0. Entry i goes into the hole when its key
// is smaller (the hole moves up), otherwise it is exchanged with entry r (r moves down).
// Entry i is held in registers rather than written back after an exchange, which leaves the
// loop without a branch on the comparison; the arrangement is that of the plain exchanges.
inline int partition(std::int64_t* K, std::uint64_t* C, int t) noexcept {
    const int mid = t / 2;
    const std::int64_t pk = K[mid];
    const std::uint64_t pc = C[mid];
    K[mid] = K[0];
    C[mid] = C[0];
    std::ptrdiff_t i = 1, r = t - 1;
    std::int64_t k = K[1];
    std::uint64_t c = C[1];
    while (i < r) {
        const std::int64_t kn = K[i + 1], kr = K[r];
        const std::uint64_t cn = C[i + 1], cr = C[r];
        const bool lt = k < pk;
        const std::ptrdiff_t dst = select(lt, i - 1, r);
        K[dst] = k;
        C[dst] = c;
        k = select(lt, kn, kr);
        c = select(lt, cn, cr);
        i += lt;
        r -= !lt;
    }
    if (i == r) {  // the last unread entry
        if (k < pk) {
            K[i - 1] = k;
            C[i - 1] = c;
            ++i;
        } else {
            K[r] = k;
            C[r] = c;
        }
    }
    K[i - 1] = pk;
    C[i - 1] = pc;
    return static_cast<int>(i - 1);
}

// Adds up runs of equal monomials of sorted arrays and writes the non-zero sums to
// (oc, om), which may be the arrays themselves or start before them; returns how many.
inline int combine_sorted(const std::uint64_t* coef, const std::int64_t* mons, std::size_t t, std::uint64_t P,
                          std::uint64_t* oc, std::int64_t* om) noexcept {
    int w = 0;
    std::size_t j = 0;
    while (j < t) {
        const std::int64_t m = mons[j];
        std::uint64_t s = coef[j];
        for (++j; j < t && mons[j] == m; ++j) s = add64s(s, coef[j], P);
        if (s != 0) {
            oc[w] = s;
            om[w] = m;
            ++w;
        }
    }
    return w;
}

inline int combine_sorted(std::uint64_t* coef, std::int64_t* mons, int t, std::uint64_t P) noexcept {
    return combine_sorted(coef, mons, static_cast<std::size_t>(t), P, coef, mons);
}

// The two factors of a product. Row i is the pairs of f's term i with every term of g; its
// coefficients are products by the one fc[i], in Shoup's form: the quotient of fc[i] once per
// row, then two plain multiplications per pair.
struct Factors {
    const std::uint64_t* fc;
    const std::int64_t* fm;
    int tf;
    const std::uint64_t* gc;
    const std::int64_t* gm;
    int tg;
    Shoup64 S;

    // The pairs of the product: all of them, or those whose monomial lies in [lo, hi) (g then
    // ascends, so that they are a range of every row).
    bool whole = true;
    std::int64_t lo = 0, hi = 0;

    // The pairs of row i: j0 <= j < j1.
    struct Span {
        int j0, j1;
    };
    [[nodiscard]] Span span(int i) const noexcept {
        if (whole) return {0, tg};
        return {first_at_least(lo - fm[i]), first_at_least(hi - fm[i])};
    }
    [[nodiscard]] int first_at_least(std::int64_t m) const noexcept {
        return static_cast<int>(std::lower_bound(gm, gm + tg, m) - gm);
    }
    [[nodiscard]] std::size_t pairs() const noexcept {
        if (whole) return static_cast<std::size_t>(tf) * static_cast<std::size_t>(tg);
        std::size_t n = 0;
        for (int i = 0; i < tf; ++i) {
            const Span s = span(i);
            n += static_cast<std::size_t>(s.j1 - s.j0);
        }
        return n;
    }

    struct Row {
        const Factors& F;
        Shoup64 S;  // a copy, as m, c and cq: the stores of pairs cannot change them
        std::uint64_t m, c, cq;

        // The monomial of pair j; wraps instead of overflowing when the caller's bound on
        // the exponents is broken, so that such input gives a wrong product, not undefined code.
        [[nodiscard]] std::int64_t mon(int j) const noexcept {
            return static_cast<std::int64_t>(m + static_cast<std::uint64_t>(F.gm[j]));
        }
        [[nodiscard]] std::uint64_t coef(int j) const noexcept { return S.mul(F.gc[j], c, cq); }
        // Pairs j ... j+n-1 to (ac, am).
        void write(int j, std::size_t n, std::uint64_t* ac, std::int64_t* am) const noexcept {
            for (std::size_t k = 0; k < n; ++k) {
                am[k] = mon(j + static_cast<int>(k));
                ac[k] = coef(j + static_cast<int>(k));
            }
        }
    };
    [[nodiscard]] Row row(int i) const noexcept {
        return {*this, S, static_cast<std::uint64_t>(fm[i]), fc[i], S.quotient(fc[i])};
    }
};

// Every pair product, row after row (at am/ac[i * tg + j] for the whole product).
void write_all_products(const Factors& F, std::uint64_t* ac, std::int64_t* am) noexcept {
    std::size_t at = 0;
    for (int i = 0; i < F.tf; ++i) {
        const Factors::Span s = F.span(i);
        const auto n = static_cast<std::size_t>(s.j1 - s.j0);
        F.row(i).write(s.j0, n, ac + at, am + at);
        at += n;
    }
}

// What the sums a + b can look like, for a and b with their set bits in x and y: the bits
// that can be set, and the bits a carry can reach.
struct SumBits {
    std::uint64_t set = 0;
    std::uint64_t carried = 0;
};

constexpr SumBits sum_bits(std::uint64_t x, std::uint64_t y) noexcept {
    SumBits s;
    bool carry = false;
    for (int i = 0; i < 64; ++i) {
        const std::uint64_t bit = std::uint64_t{1} << i;
        const bool a = x & bit, b = y & bit;
        if (carry) s.carried |= bit;
        if (a || b || carry) s.set |= bit;
        carry = (a && b) || ((a || b) && carry);
    }
    return s;
}
static_assert(sum_bits(0b0101, 0b0011).set == 0b1111 && sum_bits(0b0101, 0b0011).carried == 0b1110);
static_assert(sum_bits(0b1000, 0b0001).set == 0b1001 && sum_bits(0b1000, 0b0001).carried == 0);

std::uint64_t set_bits(const std::int64_t* m, int t) noexcept {
    std::uint64_t x = 0;
    for (int i = 0; i < t; ++i) x |= static_cast<std::uint64_t>(m[i]);
    return x;
}

// Sizes of the bucketed product: about kBucketTarget pairs per bucket of the leading digit
// (a bucket and its sort's scratch stay in the core's cache), at most 2^kLeadBitsMax
// buckets, and kScratchRoom entries kept free for the bucket sorts. Below kBucketedMin pairs
// everything is in cache anyway and the pairs are sorted where they are written.
constexpr std::size_t kBucketTarget = 8192;
constexpr int kLeadBitsMax = 16;
constexpr std::size_t kScratchRoom = std::size_t{1} << 16;
constexpr std::size_t kBucketedMin = std::size_t{1} << 17;
static_assert((std::size_t{1} << kLeadBitsMax) + kScratchRoom <= kBucketedMin);

// The leading digit of the product's monomials: about N / kBucketTarget buckets. When the
// sums allow it, the digit stops above a bit that no carry reaches, so that the digit of
// fm[i] + gm[j] is the digit of fm[i] plus the digit of gm[j] (`additive`); of such widths
// the one nearest the target. Bucket b holds the pairs of digit base + b: the whole product
// spreads over every digit, a range of it over the digits of its least and largest pair.
struct LeadingDigit {
    RadixDigit d;
    bool additive = false;
    std::uint64_t base = 0;
    std::size_t buckets = 1;
};

// The least and the largest monomial of the pairs of a range of the product (at least one pair):
// rows ascend, so the first and last pair of every row bound them.
struct PairBounds {
    std::int64_t least = 0, most = 0;
};

PairBounds pair_bounds(const Factors& F) noexcept {
    PairBounds b{std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()};
    for (int i = 0; i < F.tf; ++i) {
        const Factors::Span s = F.span(i);
        if (s.j0 == s.j1) continue;
        b.least = std::min(b.least, F.fm[i] + F.gm[s.j0]);
        b.most = std::max(b.most, F.fm[i] + F.gm[s.j1 - 1]);
    }
    return b;
}

// The digit's buckets: all of them for the whole product; for a range, those from the digit of
// its least pair to that of its largest (the digit is monotone on monomials within bits.set).
LeadingDigit leading_digit_of(const Factors& F, const PairBounds& range, SumBits bits, int w) noexcept {
    LeadingDigit L{leading_digit(bits.set, w)};
    const std::uint64_t lowest = L.d.read & (~L.d.read + 1);
    L.additive = L.d.bits > 0 && !(bits.carried & lowest);
    if (F.whole) {
        L.buckets = std::size_t{1} << L.d.bits;
        return L;
    }
    L.base = digit_of(range.least, L.d);
    L.buckets = static_cast<std::size_t>(digit_of(range.most, L.d) - L.base) + 1;
    return L;
}

LeadingDigit choose_leading_digit(const Factors& F, SumBits bits, std::size_t N) noexcept {
    const int lead = std::min<int>(std::bit_width(N / kBucketTarget), kLeadBitsMax);
    const PairBounds range = F.whole ? PairBounds{} : pair_bounds(F);
    // The width of a digit as its buckets count: log2 of them, rounded up.
    const auto width = [](const LeadingDigit& L) { return static_cast<int>(std::bit_width(L.buckets - 1)); };
    std::optional<LeadingDigit> best, plain;  // the additive digit nearest the target; the first as wide
    for (int w = 1; w <= 32; ++w) {
        const LeadingDigit L = leading_digit_of(F, range, bits, w);
        if (L.d.bits < w || L.buckets > (std::size_t{1} << kLeadBitsMax)) break;
        if (!plain || width(*plain) < lead) plain = L;
        const bool nearer = !best || std::abs(width(L) - lead) <= std::abs(width(*best) - lead);
        if (L.additive && nearer) best = L;
    }
    if (best) return *best;
    if (plain) return {plain->d, false, plain->base, plain->buckets};
    return leading_digit_of(F, range, bits, lead);  // no bit to read: one bucket
}

// The range of row i's pairs with monomial below `cut` is j < row_end(i) when g's
// monomials ascend (each row then ascends too).
int row_end(const Factors& F, int i, std::int64_t cut) noexcept {
    return static_cast<int>(std::lower_bound(F.gm, F.gm + F.tg, cut - F.fm[i]) - F.gm);
}

// The pair products in buckets of a leading digit, written in place in the N entries of ac,
// am. `Blocks` is the form for ascending g and an additive digit: g's terms fall into runs of
// equal digit (G of them, at most B), and the pairs of row i with one run go to one bucket, as
// a block. The general form finds the bucket of every pair. Bucket b holds the pairs of digit
// base + b (the digits are unsigned and wrap: a row's digit less the base plus a run's digit
// is the bucket of the run's pairs).
template <int Runs, bool Blocks>
class BucketWriter {
public:
    BucketWriter(const Factors& F, const RadixDigit& d, std::uint64_t base, std::uint64_t* runs)
        : F_(F), d_(d), base_(base), runs_(runs) {
        if constexpr (Blocks) {
            // runs_[r] = (digit << 32) | first j of run r; runs_[G] = tg closes the last.
            for (int j = 0; j < F.tg; ++j) {
                const std::uint64_t v = digit_of<Runs>(F.gm[j], d);
                if (G_ == 0 || (runs_[G_ - 1] >> 32) != v) runs_[G_++] = v << 32 | static_cast<std::uint32_t>(j);
            }
            runs_[G_] = static_cast<std::uint32_t>(F.tg);
        }
    }

    // count[b] += the number of pairs in bucket b, for every b.
    void count(std::uint64_t* count) const noexcept {
        for (int i = 0; i < F_.tf; ++i) {
            const Factors::Span s = F_.span(i);
            if constexpr (Blocks) {
                if (s.j0 == s.j1) continue;
                const std::uint64_t a = digit_of<Runs>(F_.fm[i], d_) - base_;
                // Whole runs, then less the parts of the first and last run outside the row's span.
                const std::size_t r0 = run_of(s.j0), r1 = s.j1 == F_.tg ? G_ - 1 : run_of(s.j1 - 1);
                for (std::size_t r = r0; r <= r1; ++r) count[a + (runs_[r] >> 32)] += run_length(r);
                count[a + (runs_[r0] >> 32)] -= static_cast<std::uint64_t>(s.j0 - run_first(r0));
                count[a + (runs_[r1] >> 32)] -= static_cast<std::uint64_t>(run_first(r1 + 1) - s.j1);
            } else {
                const Factors::Row row = F_.row(i);
                for (int j = s.j0; j < s.j1; ++j) ++count[digit_of<Runs>(row.mon(j), d_) - base_];
            }
        }
    }

    // Writes every pair of a bucket b < cut at head[b]++ (head[b] = its start).
    void write_below(std::size_t cut, std::int64_t cut_key, std::uint64_t* head, std::uint64_t* ac,
                     std::int64_t* am) const noexcept {
        for (int i = 0; i < F_.tf; ++i) {
            const Factors::Row row = F_.row(i);
            const Factors::Span s = F_.span(i);
            if constexpr (Blocks) {
                if (s.j0 == s.j1) continue;
                const std::uint64_t a = digit_of<Runs>(F_.fm[i], d_) - base_;
                if (s.j0 == 0 && s.j1 == F_.tg) {  // every run whole
                    for (std::size_t r = 0; r < G_ && a + (runs_[r] >> 32) < cut; ++r) {
                        const std::size_t b = a + (runs_[r] >> 32), n = run_length(r);
                        row.write(run_first(r), n, ac + head[b], am + head[b]);
                        head[b] += n;
                    }
                    continue;
                }
                for (std::size_t r = run_of(s.j0); r < G_ && run_first(r) < s.j1 && a + (runs_[r] >> 32) < cut; ++r) {
                    const std::size_t b = a + (runs_[r] >> 32);
                    const int j = std::max(run_first(r), s.j0);
                    const auto n = static_cast<std::size_t>(std::min(run_first(r + 1), s.j1) - j);
                    row.write(j, n, ac + head[b], am + head[b]);
                    head[b] += n;
                }
            } else {
                for (int j = s.j0; j < s.j1; ++j) {
                    const std::int64_t m = row.mon(j);
                    if (m >= cut_key) continue;
                    const std::uint64_t q = head[digit_of<Runs>(m, d_) - base_]++;
                    am[q] = m;
                    ac[q] = row.coef(j);
                }
            }
        }
    }

    // Writes every pair with monomial >= cut_key, one after another from (ac, am).
    void write_from(std::int64_t cut_key, std::uint64_t* ac, std::int64_t* am) const noexcept {
        std::size_t q = 0;
        for (int i = 0; i < F_.tf; ++i) {
            const Factors::Row row = F_.row(i);
            const Factors::Span s = F_.span(i);
            if constexpr (Blocks) {
                const int j = std::max(row_end(F_, i, cut_key), s.j0);
                if (j >= s.j1) continue;
                const auto n = static_cast<std::size_t>(s.j1 - j);
                row.write(j, n, ac + q, am + q);
                q += n;
            } else {
                for (int j = s.j0; j < s.j1; ++j) {
                    const std::int64_t m = row.mon(j);
                    if (m < cut_key) continue;
                    am[q] = m;
                    ac[q] = row.coef(j);
                    ++q;
                }
            }
        }
    }

private:
    [[nodiscard]] int run_first(std::size_t r) const noexcept { return static_cast<int>(runs_[r] & 0xffffffffu); }
    [[nodiscard]] std::size_t run_length(std::size_t r) const noexcept {
        return static_cast<std::size_t>(run_first(r + 1) - run_first(r));
    }
    // The run that holds term j of g (0 for j = 0: the whole product starts there).
    [[nodiscard]] std::size_t run_of(int j) const noexcept {
        if (j == 0) return 0;
        const auto after = std::upper_bound(
            runs_, runs_ + G_, j, [](int x, std::uint64_t v) { return x < static_cast<int>(v & 0xffffffffu); });
        return static_cast<std::size_t>(after - runs_) - 1;
    }
    const Factors& F_;
    const RadixDigit d_;  // a copy: the stores of coefficients cannot change it
    const std::uint64_t base_;
    std::uint64_t* runs_;
    std::size_t G_ = 0;
};

// The product through buckets of the leading digit of the monomials, in place in the N pairs'
// entries of ac, am (monomials non-negative, their bits within `set`):
//  1. count the pairs of each bucket, in ac[0 ... B-1], and take the prefix sums: the
//     bucket starts;
//  2. the cut: the buckets from `cut` on (the tail) leave `room` entries free at the end
//     of the arrays until their turn: the bucket heads (B words of ac), g's runs of equal
//     digit for the block writer (tg + 1 words of am, until the pairs are written) and at
//     least kScratchRoom entries of scratch for the bucket sorts;
//  3. write the pairs below the cut into their buckets; sort each bucket through the
//     scratch and combine it to the front of the arrays;
//  4. write the tail's pairs at the end, sort them in place (with whatever room combining
//     freed as scratch) and combine them after the rest.
// room <= N: B <= 2^kLeadBitsMax, N >= kBucketedMin, and blocks need tg <= N / 4.
template <int Runs, bool Blocks>
int bucketed_product(const Factors& F, std::size_t N, const LeadingDigit& lead, std::uint64_t set, std::uint64_t P,
                     std::uint64_t* ac, std::int64_t* am) noexcept {
    const RadixDigit& d = lead.d;
    const std::size_t B = lead.buckets;
    const std::size_t run_room = Blocks ? static_cast<std::size_t>(F.tg) + 1 : 0;
    const BucketWriter<Runs, Blocks> writer(F, d, lead.base, reinterpret_cast<std::uint64_t*>(am) + (N - run_room));

    std::uint64_t* start = ac;
    std::fill_n(start, B, 0);
    writer.count(start);
    std::uint64_t sum = 0;
    for (std::size_t b = 0; b < B; ++b) sum += std::exchange(start[b], sum);

    const std::size_t room = std::max(B + kScratchRoom, run_room);
    const std::size_t cut = static_cast<std::size_t>(std::upper_bound(start, start + B, N - room) - start) - 1;
    const std::size_t tail = start[cut];
    const std::int64_t cut_key = digit_floor(d, set, static_cast<std::uint32_t>(lead.base + cut));
    std::uint64_t* head = ac + (N - B);
    std::copy_backward(start, start + B, head + B);

    writer.write_below(cut, cut_key, head, ac, am);
    const SortScratch scratch{{am + tail, N - B - tail}, {ac + tail, N - B - tail}};
    int w = 0;  // terms of the product so far, at the front
    std::size_t s = 0;
    for (std::size_t b = 0; b < cut; s = head[b++]) {
        const std::size_t n = head[b] - s;
        if (n == 0) continue;
        radix_sort_pairs({am + s, n}, {ac + s, n}, scratch);
        w += combine_sorted(ac + s, am + s, n, P, ac + w, am + w);
    }

    writer.write_from(cut_key, ac + tail, am + tail);
    const std::size_t n = N - tail, spare = tail - static_cast<std::size_t>(w);
    radix_sort_pairs({am + tail, n}, {ac + tail, n}, SortScratch{{am + w, spare}, {ac + w, spare}});
    return w + combine_sorted(ac + tail, am + tail, n, P, ac + w, am + w);
}

// The product of the pairs of F (all of them, or those of a range of monomials).
int product(const Factors& F, std::uint64_t P, std::uint64_t* ac, std::int64_t* am) noexcept {
    const std::size_t N = F.pairs();
    if (N == 0) return 0;
    const SumBits bits = sum_bits(set_bits(F.fm, F.tf), set_bits(F.gm, F.tg));
    if (N >= kBucketedMin) {
        map_pages(ac, N * sizeof(std::uint64_t));
        map_pages(am, N * sizeof(std::int64_t));
    }
    if (N >= kBucketedMin && !(bits.set >> 63)) {
        const LeadingDigit lead = choose_leading_digit(F, bits, N);
        // Blocks need room for g's runs at the end: tg + 1 <= N / 4 + 1.
        const bool blocks =
            lead.additive && static_cast<std::size_t>(F.tg) <= N / 4 && (!F.whole || std::is_sorted(F.gm, F.gm + F.tg));
        int t = 0;
        with_digit_runs(lead.d, [&](auto R) {
            constexpr int Runs = decltype(R)::value;
            t = blocks ? bucketed_product<Runs, true>(F, N, lead, bits.set, P, ac, am)
                       : bucketed_product<Runs, false>(F, N, lead, bits.set, P, ac, am);
        });
        return t;
    }
    write_all_products(F, ac, am);
    radix_sort_pairs({am, N}, {ac, N}, {});
    return combine_sorted(ac, am, N, P, ac, am);
}

}  // namespace

int vec2partition64s(std::int64_t* keys, std::uint64_t* comp, int t) noexcept {
    if (t <= 1) return 0;
    return partition(keys, comp, t);
}

int move_equal_keys_first(std::int64_t* keys, std::uint64_t* comp, int t, std::int64_t key) noexcept {
    int m = 0;
    for (int i = 0; i < t; ++i) {
        if (keys[i] != key) continue;
        const std::uint64_t c = comp[i];
        keys[i] = keys[m];
        comp[i] = comp[m];
        keys[m] = key;
        comp[m] = c;
        ++m;
    }
    return m;
}

void sort2vec64s(std::int64_t* keys, std::uint64_t* comp, int t) noexcept {
    while (t > 1) {
        if (t <= kInsertionMax) {
            insertion_sort_pairs(keys, comp, static_cast<std::size_t>(t));
            return;
        }
        const int q = partition(keys, comp, t);
        if (q == 0) {
            // The pivot is the least key: its equals would all stay on the right again.
            const int m = move_equal_keys_first(keys + 1, comp + 1, t - 1, keys[0]);
            keys += m + 1;
            comp += m + 1;
            t -= m + 1;
            continue;
        }
        sort2vec64s(keys, comp, q);
        keys += q + 1;
        comp += q + 1;
        t -= q + 1;
    }
}

int pol2simp64s(std::uint64_t* coef, std::int64_t* mons, int t, const Modulus& mod) noexcept {
    if (t <= 0) return 0;
    sort2vec64s(mons, coef, t);
    return combine_sorted(coef, mons, t, mod.p());
}

int polsparsemul64s(SparseView f, SparseView g, const Modulus& mod, std::uint64_t* ac, std::int64_t* am) noexcept {
    if (f.size() <= 0 || g.size() <= 0) return 0;
    return product(Factors{f.coef.data(), f.mons.data(), f.size(), g.coef.data(), g.mons.data(), g.size(), mod.shoup()},
                   mod.p(), ac, am);
}

std::int64_t polsparsepairs64s(const std::int64_t* fm, int tf, const std::int64_t* gm, int tg, std::int64_t lo,
                               std::int64_t hi) noexcept {
    if (tf <= 0 || tg <= 0) return 0;
    Factors F{nullptr, fm, tf, nullptr, gm, tg, Shoup64(3)};
    F.whole = false;
    F.lo = lo;
    F.hi = hi;
    return static_cast<std::int64_t>(F.pairs());
}

int polsparsemulrange64s(SparseView f, SparseView g, std::int64_t lo, std::int64_t hi, const Modulus& mod,
                         std::uint64_t* ac, std::int64_t* am) noexcept {
    if (f.size() <= 0 || g.size() <= 0) return 0;
    Factors F{f.coef.data(), f.mons.data(), f.size(), g.coef.data(), g.mons.data(), g.size(), mod.shoup()};
    F.whole = false;
    F.lo = lo;
    F.hi = hi;
    return product(F, mod.p(), ac, am);
}

}  // namespace lift
