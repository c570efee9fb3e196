#include "sparse/radix_sort.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

namespace lift {

namespace {

constexpr std::uint64_t kSignBit = std::uint64_t{1} << 63;

// The positions below position s (none for s = 0).
constexpr std::uint64_t below(int s) noexcept { return s == 0 ? 0 : ~std::uint64_t{0} >> (64 - s); }

// Digit widths. An in-place split of a large range takes up to 11 bits (2048 buckets, about
// 16 entries each at least). A pass of the LSD sort, which runs in the core's cache, takes
// up to 8 bits (256 buckets, about 4 entries each at least), or up to 10 where that saves a
// whole pass over a range of some thousands; the bits are shared out evenly over the passes.
constexpr int kSplitBitsMax = 11;
constexpr int kLsdBits = 8;
constexpr int kLsdWideBits = 10;
constexpr int kSpareBits = 4;                             // LSD passes stop at bit_width(t) + kSpareBits high bits
constexpr int kMaxDigits = 16;                            // 64 bits, at least 4 a digit (or all of them)
constexpr std::size_t kCountRoom = std::size_t{1} << 12;  // the counters of all passes at once

int split_bits_for(std::size_t t) noexcept {
    return std::clamp(static_cast<int>(std::bit_width(t)) - 4, 4, kSplitBitsMax);
}

// Digits of up to `width` bits covering `bits`, from the top down; returns how many.
int digits_of_width(std::uint64_t bits, int width, RadixDigit* digits) noexcept {
    int n = 0;
    for (std::uint64_t rest = bits; rest != 0; ++n) {
        digits[n] = leading_digit(rest, width);
        rest &= ~digits[n].read;
    }
    return n;
}

std::size_t counters_of(const RadixDigit* digits, int n) noexcept {
    std::size_t c = 0;
    for (int q = 0; q < n; ++q) c += std::size_t{1} << digits[q].bits;
    return c;
}

// The digits of an LSD sort of t entries on `bits`; returns how many.
int lsd_digits(std::uint64_t bits, std::size_t t, RadixDigit* digits) noexcept {
    const int w = static_cast<int>(std::bit_width(t)), nbits = std::popcount(bits);
    const int most = std::clamp(w - 2, 4, kLsdBits), wide = std::min(w - 3, kLsdWideBits);
    int passes = (nbits + most - 1) / most;
    if (wide > most && (nbits + wide - 1) / wide < passes) passes = (nbits + wide - 1) / wide;
    const int n = digits_of_width(bits, (nbits + passes - 1) / passes, digits);
    return counters_of(digits, n) <= kCountRoom ? n : digits_of_width(bits, kLsdBits, digits);
}

// count[q][x] = the number of keys whose digit q is x, for the first Digits digits (all n
// when Digits = 0, a loop), in one pass.
template <int Runs, int Digits>
void count_digits(const std::int64_t* K, std::size_t t, const RadixDigit* digits, int n,
                  std::uint32_t* const* count) noexcept {
    const int m = Digits > 0 ? Digits : n;
    for (int q = 0; q < m; ++q) std::fill_n(count[q], std::size_t{1} << digits[q].bits, 0u);
    for (std::size_t i = 0; i < t; ++i) {
        const std::int64_t k = K[i];
        for (int q = 0; q < m; ++q) ++count[q][digit_of<Runs>(k, digits[q])];
    }
}

template <int Runs>
void count_all_digits(const std::int64_t* K, std::size_t t, const RadixDigit* digits, int n,
                      std::uint32_t* const* count) noexcept {
    switch (n) {
        case 1:
            count_digits<Runs, 1>(K, t, digits, n, count);
            break;
        case 2:
            count_digits<Runs, 2>(K, t, digits, n, count);
            break;
        case 3:
            count_digits<Runs, 3>(K, t, digits, n, count);
            break;
        case 4:
            count_digits<Runs, 4>(K, t, digits, n, count);
            break;
        default:
            count_digits<Runs, 0>(K, t, digits, n, count);
            break;
    }
}

// One stable pass by digit d from (sk, sc) to (dk, dc); pos[x] is where digit x goes next.
// The digit comes by value, so that the stores of companions (64-bit words, as its masks)
// cannot make the compiler read it again for every entry.
template <int Runs>
void scatter_pass(const std::int64_t* sk, const std::uint64_t* sc, std::int64_t* dk, std::uint64_t* dc, std::size_t t,
                  const RadixDigit d, std::uint32_t* pos) noexcept {
    for (std::size_t i = 0; i < t; ++i) {
        const std::int64_t k = sk[i];
        const std::uint32_t p = pos[digit_of<Runs>(k, d)]++;
        dk[p] = k;
        dc[p] = sc[i];
    }
}

void sort_range(std::int64_t* K, std::uint64_t* C, std::size_t t, const SortScratch& scratch,
                std::uint64_t bits) noexcept;

// The highest n of `bits` (all of them when they are fewer).
std::uint64_t highest_bits(std::uint64_t bits, int n) noexcept {
    while (std::popcount(bits) > n) bits &= bits - 1;
    return bits;
}

// Sorts t entries (t <= scratch room) on the bits `bits`, least significant digit first:
// the passes go back and forth between the data and the scratch, and the result ends in
// the data. The passes stop at the highest bit_width(t) + kSpareBits bits: those already
// tell nearly all the keys apart, so that what is left is groups of equal high bits, mostly
// single entries, finished by insertion (a group larger than kRadixInsertionMax by a sort of
// its own on the lower bits).
void lsd_sort(std::int64_t* K, std::uint64_t* C, std::size_t t, const SortScratch& scratch,
              std::uint64_t bits) noexcept {
    const std::uint64_t high = highest_bits(bits, static_cast<int>(std::bit_width(t)) + kSpareBits);
    RadixDigit digits[kMaxDigits];
    const int n = lsd_digits(high, t, digits);
    RadixDigit widest;
    for (int q = 0; q < n; ++q) widest.runs = std::max(widest.runs, digits[q].runs);
    std::uint32_t counters[kCountRoom];
    std::uint32_t* count[kMaxDigits];
    std::uint32_t* next = counters;
    for (int q = 0; q < n; ++q) {
        count[q] = next;
        next += std::size_t{1} << digits[q].bits;
    }
    with_digit_runs(widest, [&](auto R) { count_all_digits<decltype(R)::value>(K, t, digits, n, count); });
    std::int64_t *sk = K, *dk = scratch.keys.data();
    std::uint64_t *sc = C, *dc = scratch.comp.data();
    for (int q = n - 1; q >= 0; --q) {
        std::uint32_t s = 0;
        for (std::size_t x = 0, X = std::size_t{1} << digits[q].bits; x < X; ++x) s += std::exchange(count[q][x], s);
        with_digit_runs(digits[q],
                        [&](auto R) { scatter_pass<decltype(R)::value>(sk, sc, dk, dc, t, digits[q], count[q]); });
        std::swap(sk, dk);
        std::swap(sc, dc);
    }
    if (sk != K) {
        std::memcpy(K, sk, t * sizeof(std::int64_t));
        std::memcpy(C, sc, t * sizeof(std::uint64_t));
    }
    if (high == bits) return;
    const std::uint64_t low = bits & ~high;
    const auto mask = static_cast<std::int64_t>(high);
    for (std::size_t first = 0, i = 1; i <= t; ++i) {
        if (i < t && (K[i] & mask) == (K[first] & mask)) continue;
        const std::size_t g = i - first;
        if (g > kRadixInsertionMax)
            sort_range(K + first, C + first, g, scratch, low);
        else if (g > 1)
            insertion_sort_pairs(K + first, C + first, g);
        first = i;
    }
}

// Moves every entry of K, C (t entries) into its bucket by digit d, in place; bucket x ends
// at end[x]. American flag sort, in sweeps: a sweep walks the unplaced part of every bucket
// not yet complete and exchanges each entry with the next free place of its own bucket.
// Every exchange places one entry for good (at most t in all), and the exchanges of a sweep
// do not wait on each other, so that several cache misses are in flight at once, where
// following one cycle of displaced entries waits on every one.
template <int Runs>
void split_in_place(std::int64_t* K, std::uint64_t* C, std::size_t t, const RadixDigit d, std::uint32_t* end) noexcept {
    constexpr std::size_t kMaxX = std::size_t{1} << kSplitBitsMax;
    std::uint32_t head[kMaxX];
    std::uint16_t open[kMaxX];  // the buckets not yet complete
    const std::size_t X = std::size_t{1} << d.bits;
    std::fill_n(end, X, 0u);
    for (std::size_t i = 0; i < t; ++i) ++end[digit_of<Runs>(K[i], d)];
    std::uint32_t s = 0;
    std::size_t n = 0;
    for (std::size_t x = 0; x < X; ++x) {
        head[x] = s;
        s += end[x];
        end[x] = s;
        if (head[x] < end[x]) open[n++] = static_cast<std::uint16_t>(x);
    }
    while (n > 0) {
        std::size_t still = 0;
        for (std::size_t q = 0; q < n; ++q) {
            const std::uint16_t x = open[q];
            // The exchanges leave the places of x above i alone: an entry of another bucket
            // goes to that bucket, one of x to x's head, which never passes i.
            for (std::uint32_t i = head[x], e = end[x]; i < e; ++i) {
                const std::uint32_t p = head[digit_of<Runs>(K[i], d)]++;
                std::swap(K[i], K[p]);
                std::swap(C[i], C[p]);
            }
            if (head[x] < end[x]) open[still++] = x;
        }
        n = still;
    }
}

// Sorts the range on the bits `bits` (the keys agree on all others).
void sort_range(std::int64_t* K, std::uint64_t* C, std::size_t t, const SortScratch& scratch,
                std::uint64_t bits) noexcept {
    if (t <= kRadixInsertionMax) {
        insertion_sort_pairs(K, C, t);
        return;
    }
    bits &= varying_bits({K, t});
    if (bits == 0) return;  // all keys equal
    if (t <= scratch.size()) {
        lsd_sort(K, C, t, scratch, bits);
        return;
    }
    const RadixDigit d = leading_digit(bits, split_bits_for(t));
    std::uint32_t end[std::size_t{1} << kSplitBitsMax];
    with_digit_runs(d, [&](auto R) { split_in_place<decltype(R)::value>(K, C, t, d, end); });
    const std::uint64_t rest = bits & ~d.read;
    std::uint32_t start = 0;
    for (std::size_t x = 0, X = std::size_t{1} << d.bits; x < X; start = end[x++])
        if (end[x] - start > 1) sort_range(K + start, C + start, end[x] - start, scratch, rest);
}

}  // namespace

std::uint32_t digit_of(std::int64_t k, const RadixDigit& d) noexcept {
    const std::uint64_t u = static_cast<std::uint64_t>(k) ^ kSignBit;
    std::uint64_t x = 0;
    for (int r = 0; r < d.runs; ++r) x |= (u >> d.shift[r]) & d.mask[r];
    return static_cast<std::uint32_t>(x);
}

std::uint64_t varying_bits(std::span<const std::int64_t> keys) noexcept {
    if (keys.empty()) return 0;
    std::uint64_t any = 0, all = ~std::uint64_t{0};
    for (const std::int64_t k : keys) {
        any |= static_cast<std::uint64_t>(k);
        all &= static_cast<std::uint64_t>(k);
    }
    return any ^ all;
}

RadixDigit leading_digit(std::uint64_t bits, int max_bits) noexcept {
    RadixDigit d;
    int room = std::clamp(max_bits, 1, 32);
    int lows[RadixDigit::kMaxRuns], widths[RadixDigit::kMaxRuns];
    // The runs from the top down; a run's place in the digit is known once all are.
    while (bits != 0 && room > 0 && d.runs < RadixDigit::kMaxRuns) {
        const int top = 63 - std::countl_zero(bits);
        const int width = std::min(std::countl_one(bits << (63 - top)), room);
        const int low = top + 1 - width;
        const std::uint64_t run = below(top + 1) & ~below(low);
        lows[d.runs] = low;
        widths[d.runs] = width;
        ++d.runs;
        d.bits += width;
        d.read |= run;
        bits &= ~run;
        room -= width;
    }
    int place = d.bits;
    for (int r = 0; r < d.runs; ++r) {
        place -= widths[r];
        d.shift[r] = static_cast<std::uint8_t>(lows[r] - place);
        d.mask[r] = below(widths[r]) << place;
    }
    return d;
}

std::int64_t digit_floor(const RadixDigit& d, std::uint64_t bits, std::uint32_t digit) noexcept {
    // Outside `bits` the key is 0: its flipped form u has the sign bit there and nothing
    // else; the digit's runs carry the digit; the other bits of `bits` are 0 at the least.
    std::uint64_t u = (bits & kSignBit) ? 0 : kSignBit;
    for (int r = 0; r < d.runs; ++r) u |= (static_cast<std::uint64_t>(digit) & d.mask[r]) << d.shift[r];
    return static_cast<std::int64_t>(u ^ kSignBit);
}

void insertion_sort_pairs(std::int64_t* keys, std::uint64_t* comp, std::size_t t) noexcept {
    for (std::size_t j = 1; j < t; ++j) {
        const std::int64_t k = keys[j];
        const std::uint64_t c = comp[j];
        std::size_t i = j;
        for (; i > 0 && keys[i - 1] > k; --i) {
            keys[i] = keys[i - 1];
            comp[i] = comp[i - 1];
        }
        keys[i] = k;
        comp[i] = c;
    }
}

void radix_sort_pairs(std::span<std::int64_t> keys, std::span<std::uint64_t> comp, SortScratch scratch) noexcept {
    sort_range(keys.data(), comp.data(), keys.size(), scratch, ~std::uint64_t{0});
}

}  // namespace lift
