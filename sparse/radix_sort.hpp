// Radix sort of signed 64-bit keys with 64-bit companions (packed monomials and their
// coefficients), and the digits it is made of.
//
// Only bits that vary among the keys are read: packed monomials of low degree leave most
// bits of the word constant (the high bits of every field), so a digit gathers up to four
// runs of varying bits, and a digit of 8 such bits costs one pass however they are spread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

namespace lift {

// A digit of a key: up to four runs of its bits, concatenated from the highest run down into
// a number of `bits` bits (at most 32). The bits are read from u = key XOR 2^63, whose
// unsigned order is the signed order of the keys.
struct RadixDigit {
    static constexpr int kMaxRuns = 4;
    int runs = 0;                    // 0 ... kMaxRuns
    int bits = 0;                    // total width; 0 for the empty digit
    std::uint64_t read = 0;          // the bit positions it reads
    std::uint8_t shift[kMaxRuns]{};  // run r of the digit is (u >> shift[r]) & mask[r]:
    std::uint64_t mask[kMaxRuns]{};  // the mask is already at the run's place in the digit
};

// The digit of key k with a known number of runs (the form for inner loops).
template <int Runs>
[[nodiscard]] inline std::uint32_t digit_of(std::int64_t k, const RadixDigit& d) noexcept {
    const std::uint64_t u = static_cast<std::uint64_t>(k) ^ (std::uint64_t{1} << 63);
    std::uint64_t x = 0;
    for (int r = 0; r < Runs; ++r) x |= (u >> d.shift[r]) & d.mask[r];
    return static_cast<std::uint32_t>(x);
}

// Calls f(std::integral_constant<int, d.runs>{}) (runs 1 ... kMaxRuns; 0 counts as 1): one
// compiled inner loop per number of runs, for loops over digit_of<Runs>.
template <class F>
void with_digit_runs(const RadixDigit& d, F&& f) {
    switch (d.runs) {
        case 0:
        case 1:
            f(std::integral_constant<int, 1>{});
            break;
        case 2:
            f(std::integral_constant<int, 2>{});
            break;
        case 3:
            f(std::integral_constant<int, 3>{});
            break;
        default:
            f(std::integral_constant<int, 4>{});
            break;
    }
}

// The digit of key k, any number of runs.
[[nodiscard]] std::uint32_t digit_of(std::int64_t k, const RadixDigit& d) noexcept;

// The bit positions in which some two of the keys differ (0 for fewer than two keys).
[[nodiscard]] std::uint64_t varying_bits(std::span<const std::int64_t> keys) noexcept;

// The digit of the highest positions of `bits`: at most max_bits of them (1 ... 32) in at
// most RadixDigit::kMaxRuns runs, fewer when `bits` has fewer. Empty for bits = 0.
// For keys that agree outside `bits`, the digit is monotone: k < k' (signed) implies
// digit_of(k) <= digit_of(k'), so the digit's buckets, in order, are ranges of the sorted keys.
[[nodiscard]] RadixDigit leading_digit(std::uint64_t bits, int max_bits) noexcept;

// For keys that are 0 outside `bits` and d = leading_digit(bits, ...): the smallest such key
// whose digit is `digit` (< 2^d.bits). digit_of(k, d) >= digit exactly when k >= the result.
[[nodiscard]] std::int64_t digit_floor(const RadixDigit& d, std::uint64_t bits, std::uint32_t digit) noexcept;

// Room besides the data for radix_sort_pairs: a key and a companion array, overlapping
// neither the data nor each other; the smaller length counts. May be empty.
struct SortScratch {
    std::span<std::int64_t> keys;
    std::span<std::uint64_t> comp;
    [[nodiscard]] std::size_t size() const noexcept { return keys.size() < comp.size() ? keys.size() : comp.size(); }
};

// Ranges of at most this many entries are finished by insertion.
inline constexpr std::size_t kRadixInsertionMax = 24;

// Sorts keys ascending (signed order) and applies the same permutation to comp (of the same
// length); the order of entries with equal keys is unspecified. Radix sort on the varying
// bits. A range that fits the scratch is sorted least significant digit first, through the
// scratch and back, on its highest bit_width(size) + 4 varying bits, which leave groups of
// equal high bits of one or a few entries: those are finished by insertion (a larger group
// by the same sort on its lower bits). A larger range is first split in place by its
// leading digit (American flag sort) into ranges sorted the same way. Ranges of at most
// kRadixInsertionMax entries are sorted by insertion. With empty scratch it works in place
// only. Fewer than 2^32 entries. Allocates nothing (tens of KB of counters on the stack);
// overwrites the scratch. Serial; calls on disjoint data with disjoint scratch may run at
// once (the pieces of a parallel sort).
void radix_sort_pairs(std::span<std::int64_t> keys, std::span<std::uint64_t> comp, SortScratch scratch) noexcept;

// Stable insertion sort of keys[0 ... t-1] with comp: an entry goes after every entry with
// an equal key. The finishing step of the sorts, for short ranges.
void insertion_sort_pairs(std::int64_t* keys, std::uint64_t* comp, std::size_t t) noexcept;

}  // namespace lift
