#include "lift/runs_of_a.hpp"

#include "arith/modmul.hpp"
#include "arith/residue.hpp"
#include "base/alloc.hpp"
#include "lift/limits.hpp"
#include "runtime/realtime.hpp"
#include "runtime/task.hpp"
#include "sparse/field_max.hpp"
#include "sparse/monomial.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <deque>
#include <type_traits>
#include <vector>

namespace lift {
inline namespace LIFT_BUILD {
namespace {

// The counting tables of all chunks hold at most this many entries.
constexpr std::uint64_t kMaxCountEntries = std::uint64_t{1} << 24;
// A table of products of several variables' powers holds at most this many entries.
constexpr int kMaxGroupTable = 4096;

// a * b mod p: by Barrett's reduction of the 64-bit product below 2^32, else by mulrec64.
struct MulMod {
    bool narrow;
    Barrett64 red;
    ModRecip rec;
    explicit MulMod(const Modulus& mod) : narrow(mod.narrow()), red(mod.barrett()), rec(mod.rec()) {}
    [[nodiscard]] std::uint64_t operator()(std::uint64_t a, std::uint64_t b) const noexcept {
        return narrow ? red.reduce(a * b) : mulrec64(a, b, rec);
    }
};

// The kept part of A's monomials: the exponents e1 (the top field, whole), ej (the bottom
// field) and e2 (the second field from the top), numbered densely as bins
// (e1 * (dj + 1) + ej) * (d2 + 1) + e2.
struct KeptOfA {
    int top, second;  // shifts of the x1 and x2 fields
    std::uint64_t mask;
    std::uint64_t nj, n2;  // dj + 1, d2 + 1
    std::uint64_t bins;

    KeptOfA(int j, int d1, int dj, int d2)
        : top((j - 1) * field_width(j)),
          second((j - 2) * field_width(j)),
          mask((std::uint64_t{1} << field_width(j)) - 1),
          nj(static_cast<std::uint64_t>(dj) + 1),
          n2(static_cast<std::uint64_t>(d2) + 1),
          bins((static_cast<std::uint64_t>(d1) + 1) * nj * n2) {}

    [[nodiscard]] std::uint64_t bin(std::int64_t mon) const noexcept {
        const auto m = static_cast<std::uint64_t>(mon);
        return ((m >> top) * nj + (m & mask)) * n2 + ((m >> second) & mask);
    }
    [[nodiscard]] std::int64_t monomial(std::uint64_t b) const noexcept {
        const auto e2 = static_cast<std::int64_t>(b % n2), ej = static_cast<std::int64_t>(b / n2 % nj);
        return pack3(static_cast<std::int64_t>(b / n2 / nj), ej, e2);
    }
    [[nodiscard]] int x1(std::int64_t mon) const noexcept {
        return static_cast<int>(static_cast<std::uint64_t>(mon) >> top);
    }
    [[nodiscard]] std::int64_t monomial_of(std::int64_t mon) const noexcept {
        const auto m = static_cast<std::uint64_t>(mon);
        return pack3(static_cast<std::int64_t>(m >> top), static_cast<std::int64_t>(m & mask),
                     static_cast<std::int64_t>((m >> second) & mask));
    }
};

// The ratio of a term of A, the product of beta_v^(e_v) over v = 3 ... j-1, from tables of
// products: consecutive variables are grouped while the product of their exponent ranges stays
// within kMaxGroupTable and their fields within kMaxGroupBits, and each group's table holds the
// product of its variables' powers for every combination of exponents, at the index the
// group's fields make as they stand in the monomial: a shift, a mask and a lookup per group,
// one multiplication per further group (two groups of three variables for j = 9 and degree
// 14). The tables are as large as the fields allow, their unused entries untouched zero pages;
// the entries in use lie in a few rows.
template <class W>
class RatioTables {
public:
    // The most bits of the fields of one group: its table has 2^bits entries (8 or 16 MB of
    // address space at most, of which a few pages are written).
    static constexpr int kMaxGroupBits = 21;

    RatioTables(ImagePoints points, const Modulus& mod) : mul_(mod) {
        const int j = points.j;
        const int* const D = points.D;
        const std::uint64_t* const* T = points.T;
        const int w = field_width(j);
        for (int v = 3; v <= j - 1;) {
            Group& g = groups_[ngroups_++];
            std::vector<std::uint64_t> table(1, 1), index(1, 0);
            int vars = 0;
            while (v <= j - 1) {
                const int range = D[v - 1] + 1;
                const std::size_t size = table.size() * static_cast<std::size_t>(range);
                if (vars > 0 && (size > kMaxGroupTable || (vars + 1) * w > kMaxGroupBits)) break;
                std::vector<std::uint64_t> wider(size), wider_index(size);
                for (std::size_t i = 0; i < table.size(); ++i)
                    for (int e = 0; e < range; ++e) {
                        wider[i * range + e] = mul_(table[i], T[v - 3][e]);
                        wider_index[i * range + e] = (index[i] << w) | static_cast<std::uint64_t>(e);
                    }
                table = std::move(wider);
                index = std::move(wider_index);
                g.shift = (j - v) * w;  // the field of the group's last variable
                ++vars;
                ++v;
            }
            g.mask = (std::uint64_t{1} << (vars * w)) - 1;
            tables_[ngroups_ - 1] = owned_zeroed_array<W>(static_cast<std::int64_t>(g.mask) + 1);
            W* const t = tables_[ngroups_ - 1].get();
            for (std::size_t x = 0; x < table.size(); ++x) t[index[x]] = static_cast<W>(table[x]);
            g.table = t;
        }
    }
    RatioTables(const RatioTables&) = delete;
    RatioTables& operator=(const RatioTables&) = delete;

    [[nodiscard]] int groups() const noexcept { return ngroups_; }

    // The ratio of a monomial, the product of its groups' values; G the number of groups, or 0
    // for any number.
    template <int G>
    [[nodiscard]] std::uint64_t ratio(std::int64_t mon) const noexcept {
        const auto m = static_cast<std::uint64_t>(mon);
        const int n = G > 0 ? G : ngroups_;
        std::uint64_t r = value(groups_[0], m);
        for (int q = 1; q < n; ++q) r = mul_(r, value(groups_[q], m));
        return r;
    }

private:
    struct Group {
        int shift = 0;
        std::uint64_t mask = 0;
        const W* table = nullptr;
    };
    [[nodiscard]] std::uint64_t value(const Group& g, std::uint64_t m) const noexcept {
        return g.table[(m >> g.shift) & g.mask];
    }

    MulMod mul_;
    int ngroups_ = 0;
    std::array<Group, kMaxLiftVars> groups_{};
    std::array<Owned<W>, kMaxLiftVars> tables_;  // 32-bit words below 2^32
};

// Chunk c of `count` chunks of n terms: [lo(c), lo(c + 1)).
struct TermChunks {
    std::int64_t n;
    int count;
    [[nodiscard]] std::int64_t lo(int c) const noexcept { return n * c / count; }
};

// Runs body(c) for every chunk c, the last one in the calling task.
template <class F>
void for_chunks(int count, const F& body) {
    TaskGroup tg;
    for (int c = 0; c + 1 < count; ++c) tg.spawn([&body, c] { body(c); });
    body(count - 1);
    tg.wait();
}

// A pass over a chunk of terms that reads an array of A for the last time spends its pages
// behind it, in blocks of this many terms (2 MB of 64-bit words).
constexpr std::int64_t kSpentBlock = std::int64_t{1} << 18;

// The slabs of the runs: slab k holds the runs whose kept monomial has x1 exponent k, the
// positions [first(k), first(k + 1)) of the runs' arrays, k = 0 ... d1. A is sorted by its
// monomials with x1 on top, so a pass over A writes the slabs one after another.
class Slabs {
public:
    Slabs(const RunTerms& terms, int d1) : first_(static_cast<std::size_t>(d1) + 2) {
        const std::span<const std::int64_t> kept = terms.kept();
        int q = 0;
        for (int k = 0; k <= d1 + 1; ++k) {
            while (q < terms.runs() && tri_x(kept[q]) < k) ++q;
            first_[k] = q < terms.runs() ? terms.start(q) : terms.padded_terms();
        }
    }
    [[nodiscard]] int top() const noexcept { return static_cast<int>(first_.size()) - 2; }
    [[nodiscard]] std::int64_t first(int k) const noexcept { return first_[static_cast<std::size_t>(k)]; }

private:
    std::vector<std::int64_t> first_;
};

// The pages of one chunk of terms while A is released: spent behind its passes and, when the
// chunk recycles, moved into the runs' arrays a slab ahead of its writes, so that no page of
// those arrays is cleared and faulted in and A's pages do not go back to the system only to come
// again; otherwise given back at once. The first slab, and whatever A has not spent yet when a
// slab begins, fault in at their first touch.
//
// One chunk (one thread) recycles, when A's monomials come in increasing order (as QLIFT's
// callers give them: only then does a pass write the slabs one after another). Several chunks
// give their pages back: their faults are spread over the tasks, and a chunk could recycle only
// the slabs no other chunk writes, holding a slab's worth of spent pages each (measured:
// `liftpar --workers 6 6 9 7 5000 5000 9223372036854775783`, no faster, peak 399 -> 458 MiB).
class ChunkPages {
public:
    ChunkPages(const RunTerms& terms, const Slabs& slabs, bool recycle)
        : terms_(terms), slabs_(slabs), recycle_(recycle), pages_(recycle ? largest_slab_bytes() : 0) {
        if (!recycle_) return;
        set_own(RunTerms::Writes::kCoef, coef_, true);
        set_own(RunTerms::Writes::kRatio, ratio_, false);
    }

    // The words [p, p + bytes) of A are read for the last time.
    void spend(void* p, std::size_t bytes) noexcept { pages_.spend(p, bytes); }
    // Before a pass writes coefficients of slabs up to k (upwards): the pages of the
    // coefficients' arrays through slab k.
    void coef_through(int k) noexcept {
        if (!recycle_) return;
        const auto to = terms_.term_bytes(RunTerms::Writes::kCoef, 0, slabs_.first(std::min(k, slabs_.top()) + 1));
        for (int a = 0; a < 2; ++a) supply_up(coef_[a], to[a]);
    }
    // Before a pass writes ratios of slabs from k up (downwards): the pages of the ratios'
    // arrays from slab k on.
    void ratio_from(int k) noexcept {
        if (!recycle_ || k > slabs_.top()) return;
        const auto from =
            terms_.term_bytes(RunTerms::Writes::kRatio, slabs_.first(std::max(k, 0)), terms_.padded_terms());
        for (int a = 0; a < 2; ++a) supply_down(ratio_[a], from[a]);
    }

private:
    // The whole pages [lo, hi) of one array, supplied up to `at` (upwards) or down from it.
    struct Own {
        std::uintptr_t lo = 0, hi = 0, at = 0;
    };
    static constexpr std::uintptr_t kPage = kPageBytes;

    // The bytes of one slab, the most of either writes: what the recycler holds for the next slab.
    [[nodiscard]] std::size_t largest_slab_bytes() const noexcept {
        std::size_t most = 0;
        for (int k = 0; k <= slabs_.top(); ++k)
            for (const RunTerms::Writes w : {RunTerms::Writes::kCoef, RunTerms::Writes::kRatio}) {
                const auto b = terms_.term_bytes(w, slabs_.first(k), slabs_.first(k + 1));
                most = std::max(most, b[0].size() + b[1].size());
            }
        return most;
    }
    void set_own(RunTerms::Writes w, std::array<Own, 2>& own, bool up) const noexcept {
        const auto b = terms_.term_bytes(w, 0, terms_.padded_terms());
        for (int a = 0; a < 2; ++a) {
            if (b[a].empty()) continue;
            own[a].lo = (reinterpret_cast<std::uintptr_t>(b[a].data()) + kPage - 1) & ~(kPage - 1);
            own[a].hi = (reinterpret_cast<std::uintptr_t>(b[a].data() + b[a].size())) & ~(kPage - 1);
            own[a].hi = std::max(own[a].hi, own[a].lo);
            own[a].at = up ? own[a].lo : own[a].hi;
        }
    }
    // Supplies the pages below the end of `to` (rounded up to a page).
    void supply_up(Own& own, std::span<std::byte> to) noexcept {
        if (to.empty()) return;
        const auto end = (reinterpret_cast<std::uintptr_t>(to.data() + to.size()) + kPage - 1) & ~(kPage - 1);
        const std::uintptr_t next = std::min(end, own.hi);
        if (next <= own.at) return;
        pages_.supply(reinterpret_cast<void*>(own.at), next - own.at);
        own.at = next;
    }
    // Supplies the pages from the start of `from` (rounded down to a page) on.
    void supply_down(Own& own, std::span<std::byte> from) noexcept {
        if (from.empty()) return;
        const auto begin = reinterpret_cast<std::uintptr_t>(from.data()) & ~(kPage - 1);
        const std::uintptr_t next = std::max(begin, own.lo);
        if (next >= own.at) return;
        pages_.supply(reinterpret_cast<void*>(next), own.at - next);
        own.at = next;
    }

    const RunTerms& terms_;
    const Slabs& slabs_;
    bool recycle_;
    PageRecycler pages_;
    std::array<Own, 2> coef_{}, ratio_{};
};

// Runs body(t) for t = lo ... hi-1 in order, in blocks of kSpentBlock terms, ahead(b, e) before
// each block [b, e). When `pages` is not null, the pass is the last to read the words
// spent[lo ... hi-1]: their pages are spent behind it, whole pages inside the range only (the
// chunks on either side keep the pages they share with it).
template <class W, class Ahead, class F>
void walk_up(std::int64_t lo, std::int64_t hi, W* spent, ChunkPages* pages, const Ahead& ahead, const F& body) {
    std::uintptr_t from = reinterpret_cast<std::uintptr_t>(spent + lo);  // held from here on
    for (std::int64_t b = lo; b < hi; b += kSpentBlock) {
        const std::int64_t e = std::min(hi, b + kSpentBlock);
        if (pages != nullptr) ahead(b, e);
        for (std::int64_t t = b; t < e; ++t) body(t);
        if (pages == nullptr) continue;
        const auto to = reinterpret_cast<std::uintptr_t>(spent + e);
        pages->spend(reinterpret_cast<void*>(from), to - from);
        from = to & ~std::uintptr_t{kPageBytes - 1};  // the page cut at `to` goes with the next block
    }
}

// The same from hi-1 down to lo.
template <class W, class Ahead, class F>
void walk_down(std::int64_t lo, std::int64_t hi, W* spent, ChunkPages* pages, const Ahead& ahead, const F& body) {
    std::uintptr_t to = reinterpret_cast<std::uintptr_t>(spent + hi);  // held below here
    for (std::int64_t e = hi; e > lo; e -= kSpentBlock) {
        const std::int64_t b = std::max(lo, e - kSpentBlock);
        if (pages != nullptr) ahead(b, e);
        for (std::int64_t t = e - 1; t >= b; --t) body(t);
        if (pages == nullptr) continue;
        const auto from = reinterpret_cast<std::uintptr_t>(spent + b);
        pages->spend(reinterpret_cast<void*>(from), to - from);
        to = (from + kPageBytes - 1) & ~std::uintptr_t{kPageBytes - 1};
    }
}

// The bins of A's terms when there are too many kept monomials for a counting table: the
// distinct kept monomials in increasing order, and every term's rank among them.
struct RankedKept {
    std::vector<std::int64_t> monomials;
    Owned<std::uint32_t> rank;
};

RankedKept rank_kept(const std::int64_t* Amon, int nA, const KeptOfA& K) {
    RankedKept r;
    r.monomials.resize(static_cast<std::size_t>(nA));
    for (int t = 0; t < nA; ++t) r.monomials[t] = K.monomial_of(Amon[t]);
    std::sort(r.monomials.begin(), r.monomials.end());
    r.monomials.erase(std::unique(r.monomials.begin(), r.monomials.end()), r.monomials.end());
    r.monomials.shrink_to_fit();
    r.rank = owned_array<std::uint32_t>(std::max(nA, 1));
    for (int t = 0; t < nA; ++t) {
        const auto at = std::lower_bound(r.monomials.begin(), r.monomials.end(), K.monomial_of(Amon[t]));
        r.rank[t] = static_cast<std::uint32_t>(at - r.monomials.begin());
    }
    return r;
}

}  // namespace

void parpolnsparsevecdeg64s(int NumCores, const std::int64_t* mons, int t, int m, int* D) {
    const int chunks = t < kSortChunkMin || NumCores < 2 ? 1 : std::min(NumCores, kMaxCores);
    const TermChunks tc{t, chunks};
    std::vector<std::array<int, 64>> part(static_cast<std::size_t>(chunks));
    for_chunks(chunks, [&](int c) {
        field_maxima(mons + tc.lo(c), static_cast<int>(tc.lo(c + 1) - tc.lo(c)), m, part[c].data());
    });
    for (int f = 0; f < m; ++f) {
        D[f] = 0;
        for (int c = 0; c < chunks; ++c) D[f] = std::max(D[f], part[c][f]);
    }
}

RunsOfA sort_runs_of_a(MutableSparseView A, ImagePoints points, const Modulus& mod, int NumCores, AfterSort after) {
    std::uint64_t* const Acoef = A.coef.data();
    std::int64_t* const Amon = A.mons.data();
    const int nA = A.size();
    const int j = points.j;
    const int* const D = points.D;
    RunsOfA out;
    const double t_sort = realtime();
    const KeptOfA K(j, D[0], D[j - 1], D[1]);
    RankedKept ranked;
    const bool dense = K.bins <= kMaxDenseBins;
    if (!dense) ranked = rank_kept(Amon, nA, K);
    const std::uint64_t bins = dense ? K.bins : std::max<std::uint64_t>(ranked.monomials.size(), 1);
    int chunks = nA < kSortChunkMin || NumCores < 2 ? 1 : std::min(NumCores, kMaxCores);
    chunks = static_cast<int>(std::max<std::uint64_t>(1, std::min<std::uint64_t>(chunks, kMaxCountEntries / bins)));
    const TermChunks tc{nA, chunks};
    const bool release = after == AfterSort::kReleaseA;

    // bin_of(t, mon): the bin of term t with monomial mon.
    auto sort_by = [&](auto bin_of) {
        // Counts of every bin in every chunk; then the place of each chunk's next term of a bin.
        Owned<std::uint32_t> count = owned_array<std::uint32_t>(static_cast<int>(bins * chunks));
        bool ordered = false;  // one chunk: A's monomials in increasing order
        for_chunks(chunks, [&](int c) {
            std::uint32_t* h = count.get() + c * bins;
            std::fill_n(h, bins, 0);
            const std::int64_t lo = tc.lo(c), hi = tc.lo(c + 1);
            bool in_order = lo < hi;
            std::int64_t last = in_order ? Amon[lo] : 0;
            for (std::int64_t t = lo; t < hi; ++t) {
                const std::int64_t mon = Amon[t];
                in_order &= mon >= last;
                last = mon;
                ++h[bin_of(t, mon)];
            }
            if (chunks == 1) ordered = in_order;
        });
        std::vector<std::uint32_t> lengths;
        std::vector<std::int64_t> kept;
        std::vector<std::uint64_t> bin_of_run;
        for (std::uint64_t b = 0; b < bins; ++b) {
            std::uint64_t n = 0;
            for (int c = 0; c < chunks; ++c) n += count[c * bins + b];
            if (n == 0) continue;
            lengths.push_back(static_cast<std::uint32_t>(n));
            kept.push_back(dense ? K.monomial(b) : ranked.monomials[b]);
            bin_of_run.push_back(b);
        }
        out.terms.lay_out(lengths, kept, mod, NumCores, default_pass_code(), FirstTouch::kByFiller);
        for (std::size_t q = 0; q < bin_of_run.size(); ++q) {
            std::uint64_t place = static_cast<std::uint64_t>(out.terms.start(static_cast<int>(q)));
            for (int c = 0; c < chunks; ++c) {
                std::uint32_t& h = count[c * bins + bin_of_run[q]];
                const std::uint32_t n = h;
                h = static_cast<std::uint32_t>(place);
                place += n;
            }
        }
        // Every coefficient to its place, chunk c's terms of a bin one after another from the
        // place of its first; when A is released, Acoef's pages are spent behind the pass and
        // the coefficients' arrays take them a slab ahead.
        const Slabs slabs(out.terms, D[0]);
        std::deque<ChunkPages> pages;
        if (release)
            for (int c = 0; c < chunks; ++c) pages.emplace_back(out.terms, slabs, chunks == 1 && ordered);
        const RunTerms::Filler fill = out.terms.filler();
        for_chunks(chunks, [&](int c) {
            std::uint32_t* next = count.get() + c * bins;
            const RunTerms::Filler f = fill;
            ChunkPages* const own = release ? &pages[c] : nullptr;
            walk_up(
                tc.lo(c), tc.lo(c + 1), Acoef, own,
                [&](std::int64_t, std::int64_t e) { own->coef_through(K.x1(Amon[e - 1])); },
                [&](std::int64_t t) { f.set_coef(next[bin_of(t, Amon[t])]++, Acoef[t]); });
        });
        const double t_prepare = realtime();
        out.sort_seconds = t_prepare - t_sort;

        // Every ratio to the same place: the chunk's terms of a bin taken back from the place
        // after its last, so that no table of places is kept; Amon's pages are spent behind
        // and the ratios' arrays take them a slab ahead.
        auto prepare = [&](const auto& tables) {
            auto with_groups = [&](auto groups) {
                for_chunks(chunks, [&](int c) {
                    std::uint32_t* next = count.get() + c * bins;
                    const RunTerms::Filler f = fill;
                    ChunkPages* const own = release ? &pages[c] : nullptr;
                    walk_down(
                        tc.lo(c), tc.lo(c + 1), Amon, own,
                        [&](std::int64_t b, std::int64_t) { own->ratio_from(K.x1(Amon[b])); },
                        [&](std::int64_t t) {
                            const std::int64_t mon = Amon[t];
                            f.set_ratio(--next[bin_of(t, mon)], tables.template ratio<decltype(groups)::value>(mon));
                        });
                });
            };
            switch (tables.groups()) {
                case 1:
                    with_groups(std::integral_constant<int, 1>());
                    break;
                case 2:
                    with_groups(std::integral_constant<int, 2>());
                    break;
                case 3:
                    with_groups(std::integral_constant<int, 3>());
                    break;
                default:
                    with_groups(std::integral_constant<int, 0>());
                    break;
            }
        };
        if (out.terms.narrow())
            prepare(RatioTables<std::uint32_t>(points, mod));
        else
            prepare(RatioTables<std::uint64_t>(points, mod));
        out.terms.write_padding();
        out.prepare_seconds = realtime() - t_prepare;
    };
    if (dense)
        sort_by([&K](std::int64_t, std::int64_t mon) { return K.bin(mon); });
    else
        sort_by([rank = ranked.rank.get()](std::int64_t t, std::int64_t) { return rank[t]; });
    return out;
}

RunTerms runs_of_sorted(const std::uint64_t* coef, const std::uint64_t* ratio, std::span<const std::int64_t> kept,
                        const Modulus& mod, int NumCores) {
    const int count = static_cast<int>(kept.size());
    std::vector<std::uint32_t> lengths;
    std::vector<std::int64_t> mons;
    for (int t = 0; t < count;) {
        int e = t + 1;
        while (e < count && kept[e] == kept[t]) ++e;
        lengths.push_back(static_cast<std::uint32_t>(e - t));
        mons.push_back(kept[t]);
        t = e;
    }
    RunTerms terms;
    terms.lay_out(lengths, mons, mod, NumCores);
    const RunTerms::Filler fill = terms.filler();
    for (int q = 0, t = 0; q < terms.runs(); ++q) {
        const std::int64_t at = terms.start(q);
        for (std::uint32_t i = 0; i < lengths[q]; ++i, ++t) {
            fill.set_coef(at + i, coef[t]);
            fill.set_ratio(at + i, ratio[t]);
        }
    }
    return terms;
}

}  // namespace LIFT_BUILD
}  // namespace lift
