// The evaluation engine (RunTerms, BatchedImages, sort_runs_of_a) against the plain reference
// passes of tests/support/eval_reference.hpp and against naive sums.
#include "arith/residue.hpp"
#include "eval/monomial_eval.hpp"
#include "lift/eval_engine.hpp"
#include "lift/runs_of_a.hpp"
#include "sparse/monomial.hpp"
#include "sparse/sparse.hpp"
#include "tests/support/eval_reference.hpp"
#include "tests/support/primes.hpp"
#include "tests/support/targets.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace lift {
namespace {

// 5, just below and above 2^31 (Shoup and Montgomery words), just below and above 2^32 (narrow
// and wide words), below 2^51 (the 52-bit wide words where the processor has IFMA), 2^63 - 25.
constexpr std::uint64_t kPrimes[] = {test::kP5,     test::kP31,     test::kPast31, test::kBelow32,
                                     test::kPast32, test::kBelow51, test::kP63};

struct Image {
    std::vector<std::uint64_t> coef;
    std::vector<std::int64_t> mon;
    bool operator==(const Image&) const = default;
};

Image copy(const SparseView& v) { return {{v.coef.begin(), v.coef.end()}, {v.mons.begin(), v.mons.end()}}; }

// The images 1 ... n of (coef, kept, ratio), in runs of equal kept, by evalnext.
std::vector<Image> reference_images(std::vector<std::uint64_t> coef, const std::vector<std::int64_t>& kept,
                                    const std::vector<std::uint64_t>& ratio, int n, std::uint64_t p) {
    std::vector<Image> out;
    const int count = static_cast<int>(coef.size());
    for (int i = 0; i < n; ++i) {
        Image e{std::vector<std::uint64_t>(coef.size() + 1), std::vector<std::int64_t>(coef.size() + 1)};
        const int k = test::evalnext(coef.data(), kept.data(), ratio.data(), count, e.coef.data(), e.mon.data(), p);
        e.coef.resize(static_cast<std::size_t>(k));
        e.mon.resize(static_cast<std::size_t>(k));
        out.push_back(std::move(e));
    }
    return out;
}

// count terms in runs of about `mean` terms (1 for mean 1), random coefficients (zeros among
// them for small p) and ratios (1 and 0 among them).
struct Terms {
    std::vector<std::uint64_t> coef, ratio;
    std::vector<std::int64_t> kept;
};

Terms random_terms(std::mt19937_64& rng, int count, int mean, std::uint64_t p) {
    Terms a;
    std::int64_t mon = pack3(1, 0, 0);
    for (int t = 0; t < count; ++t) {
        if (t > 0 && (mean == 1 || rng() % static_cast<unsigned>(mean) == 0))
            mon += 1 + static_cast<std::int64_t>(rng() % 5);
        a.kept.push_back(mon);
        a.coef.push_back(rng() % p);
        const unsigned kind = rng() % 16;
        a.ratio.push_back(kind == 0 ? 1 : kind == 1 ? 0 : rng() % p);
    }
    return a;
}

std::string trace(std::uint64_t p, int mean, int batch, int cores) {
    return "p=" + std::to_string(p) + " mean run=" + std::to_string(mean) + " batch=" + std::to_string(batch) +
           " NumCores=" + std::to_string(cores);
}

// The sorted terms a (count of them) in the run terms of `code`: as QLIFT makes them
// (runs_of_sorted, which lays them out for the code of the process) when that is `code`, else
// laid out for `code` and filled term by term, the pages first touched by the fill and the
// padding written after it (as the sort of A does; in a test that allocates again and again the
// arrays come on memory that held other words before).
RunTerms run_terms(const Terms& a, int count, std::uint64_t p, int cores, PassCode code) {
    if (code == default_pass_code())
        return runs_of_sorted(a.coef.data(), a.ratio.data(), {a.kept.data(), static_cast<std::size_t>(count)},
                              Modulus(p), cores);
    std::vector<std::uint32_t> len;
    std::vector<std::int64_t> kept;
    for (int t = 0; t < count; ++t) {
        if (t == 0 || a.kept[t] != a.kept[t - 1]) {
            len.push_back(0);
            kept.push_back(a.kept[t]);
        }
        ++len.back();
    }
    RunTerms terms;
    terms.lay_out(len, kept, Modulus(p), cores, code, FirstTouch::kByFiller);
    const RunTerms::Filler fill = terms.filler();
    for (int q = 0, t = 0; q < terms.runs(); ++q)
        for (std::uint32_t i = 0; i < len[q]; ++i, ++t) {
            fill.set_coef(terms.start(q) + i, a.coef[t]);
            fill.set_ratio(terms.start(q) + i, a.ratio[t]);
        }
    terms.write_padding();
    return terms;
}

class BatchedImagesTest : public test::OnEveryTarget {};
class RunTermsTest : public test::OnEveryTarget {};
LIFT_TEST_ON_EVERY_TARGET(BatchedImagesTest);
LIFT_TEST_ON_EVERY_TARGET(RunTermsTest);

// Every batch size, run lengths 1, 2, ~8 and long, one chunk and several (above the chunking
// cut-off), on every kernel target: each image equals evalnext's.
TEST_P(BatchedImagesTest, EqualEvalnextImages) {
    constexpr int kImages = 21;
    for (std::uint64_t p : kPrimes) {
        for (int mean : {1, 2, 8, 3000}) {
            std::mt19937_64 rng(p ^ static_cast<std::uint64_t>(mean));
            const int count = mean == 8 ? kEvalChunkMin + 40000 : 3000;
            const Terms a = random_terms(rng, count, mean, p);
            const std::vector<Image> want = reference_images(a.coef, a.kept, a.ratio, kImages, p);
            for (int batch : {1, 3, 4, 5, 16, 64}) {
                for (int cores : {1, 3, 7}) {
                    SCOPED_TRACE(trace(p, mean, batch, cores));
                    RunTerms terms = run_terms(a, count, p, cores, code());
                    if (count >= kEvalChunkMin && cores > 1) {
                        EXPECT_EQ(terms.chunks(), cores);
                    }
                    BatchedImages images(terms, kImages, batch);
                    for (int i = 0; i < kImages; ++i) ASSERT_EQ(copy(images.image(i)), want[i]) << "image " << i;
                }
            }
        }
    }
}

// Chunks of whole runs: a share that falls inside a long run moves to the run's end, so every
// chunk starts at the first run border at or past its share. The runs are padded to the lanes
// of the code they are laid out for.
TEST_P(RunTermsTest, ChunksEndAtRunBorders) {
    const std::uint64_t p = test::kP31;
    const int lanes = narrow_lanes(code());
    auto round = [lanes](std::uint32_t n) { return static_cast<std::int64_t>((n + lanes - 1) / lanes * lanes); };
    std::vector<std::uint32_t> len(200, 1000);
    len[50] = 90000;  // inside it: the first share of 4 chunks
    std::vector<std::int64_t> kept(len.size());
    for (std::size_t q = 0; q < kept.size(); ++q) kept[q] = static_cast<std::int64_t>(q);
    RunTerms terms;
    terms.lay_out(len, kept, Modulus(p), 4, code());
    ASSERT_EQ(terms.chunks(), 4);
    std::int64_t total = 0;
    for (auto n : len) total += round(n);
    EXPECT_EQ(terms.padded_terms(), total);
    EXPECT_EQ(terms.chunk_first(0), 0);
    EXPECT_EQ(terms.chunk_first(4), terms.runs());
    for (int c = 0; c < 4; ++c) {
        EXPECT_LT(terms.chunk_first(c), terms.chunk_first(c + 1)) << "chunk " << c;
        if (c > 0) {
            EXPECT_GE(terms.start(terms.chunk_first(c)), total * c / 4) << "chunk " << c;
            EXPECT_LT(terms.start(terms.chunk_first(c) - 1), total * c / 4) << "chunk " << c;
        }
    }
    // The share of chunk 1 lies inside run 50: chunk 1 starts at run 51.
    EXPECT_EQ(terms.chunk_first(1), 51);
}

// Laid out for a fill that touches the pages, on memory that held other words (here: every
// word of the padded runs written first), the padding is zero once write_padding() has run:
// the images are the reference images. Run lengths that leave no padding, some and the most.
TEST_P(RunTermsTest, PaddingWrittenAfterTheFill) {
    constexpr int kImages = 5;
    for (std::uint64_t p : {test::kP31, test::kPast31, test::kP63}) {
        SCOPED_TRACE("p=" + std::to_string(p));
        std::mt19937_64 rng(p);
        Terms a;
        std::vector<std::uint32_t> len;
        std::vector<std::int64_t> kept;
        for (std::uint32_t n : {1u, 16u, 17u, 31u, 5u, 64u, 3u}) {
            len.push_back(n);
            kept.push_back(pack3(1, static_cast<std::int64_t>(len.size()), 0));
            for (std::uint32_t i = 0; i < n; ++i) {
                a.kept.push_back(kept.back());
                a.coef.push_back(rng() % p);
                a.ratio.push_back(rng() % p);
            }
        }
        const std::vector<Image> want = reference_images(a.coef, a.kept, a.ratio, kImages, p);
        RunTerms terms;
        terms.lay_out(len, kept, Modulus(p), 1, code(), FirstTouch::kByFiller);
        const RunTerms::Filler fill = terms.filler();
        for (std::int64_t i = 0; i < terms.padded_terms(); ++i) {
            fill.set_coef(i, p - 1);
            fill.set_ratio(i, p - 2);
        }
        for (int q = 0, t = 0; q < terms.runs(); ++q)
            for (std::uint32_t i = 0; i < len[q]; ++i, ++t) {
                fill.set_coef(terms.start(q) + i, a.coef[t]);
                fill.set_ratio(terms.start(q) + i, a.ratio[t]);
            }
        terms.write_padding();
        BatchedImages images(terms, kImages, 2);
        for (int i = 0; i < kImages; ++i) ASSERT_EQ(copy(images.image(i)), want[i]) << "image " << i;
    }
}

// A in j variables as the driver builds it: sorted by monomial, x1 on top.
struct ProblemA {
    int j;
    std::vector<std::uint64_t> coef;
    std::vector<std::int64_t> mon;
    std::vector<int> D;                         // D[i] = deg(A, x(i+1))
    std::vector<std::vector<std::uint64_t>> T;  // T[v-3][e] = beta_v^e
    std::vector<const std::uint64_t*> ptrs;
};

ProblemA random_a(std::mt19937_64& rng, int j, int deg, int top, int count, std::uint64_t p) {
    ProblemA a{j, {}, {}, std::vector<int>(static_cast<std::size_t>(j), 0), {}, {}};
    const int w = field_width(j);
    std::map<std::int64_t, std::uint64_t> terms;
    for (int t = 0; t < count; ++t) {
        std::int64_t m = 0;
        for (int v = 1; v <= j; ++v) {
            const int d = v <= 2 || v == j ? top : deg;
            const int e = static_cast<int>(rng() % static_cast<unsigned>(d + 1));
            m = (m << w) + e;
        }
        terms[m] = 1 + rng() % (p - 1);
    }
    for (const auto& [m, c] : terms) {
        a.mon.push_back(m);
        a.coef.push_back(c);
    }
    std::vector<int> Dv(static_cast<std::size_t>(j));
    polnsparsevecdeg64s(a.mon.data(), static_cast<int>(a.mon.size()), j, Dv.data());
    for (int i = 0; i < j; ++i) a.D[i] = Dv[j - 1 - i];
    for (int v = 3; v <= j - 1; ++v) {
        std::vector<std::uint64_t> row(static_cast<std::size_t>(a.D[v - 1] + 1));
        const std::uint64_t beta = 2 + rng() % (p - 2);
        row[0] = 1;
        for (std::size_t e = 1; e < row.size(); ++e) row[e] = mul64s(row[e - 1], beta, p);
        a.T.push_back(std::move(row));
    }
    for (const auto& r : a.T) a.ptrs.push_back(r.data());
    return a;
}

// A's terms in a random order (each coefficient stays with its monomial).
void shuffle_terms(ProblemA& a, std::mt19937_64& rng) {
    for (std::size_t t = a.coef.size(); t > 1; --t) {
        const std::size_t u = rng() % t;
        std::swap(a.coef[t - 1], a.coef[u]);
        std::swap(a.mon[t - 1], a.mon[u]);
    }
}

// The images of A as QLIFT made them with the reference passes: xj moved into the second
// field, a comparison sort, evalinit, evalnext.
std::vector<Image> reference_images_of_a(const ProblemA& a, int n, std::uint64_t p) {
    std::vector<std::uint64_t> coef = a.coef;
    std::vector<std::int64_t> mon = a.mon;
    const int j = a.j, K = field_width(j), L = (j - 2) * K;
    const std::int64_t low = (std::int64_t{1} << (L + K)) - 1, kmask = (std::int64_t{1} << K) - 1,
                       lmask = (std::int64_t{1} << L) - 1;
    for (auto& x : mon) x = (x & ~low) | ((x & kmask) << L) | ((x >> K) & lmask);
    const int count = static_cast<int>(coef.size());
    sort2vec64s(mon.data(), coef.data(), count);
    std::vector<std::uint64_t> ratio(coef.size());
    std::vector<std::int64_t> kept(coef.size());
    evalinit(std::span(mon.data(), count), j, 4, j, a.ptrs.data(), ratio.data(), kept.data(), Modulus(p));
    return reference_images(coef, kept, ratio, n, p);
}

// The sorted and prepared A gives QLIFT's reference images, for one chunk and several, dense
// counting tables and (degrees too large for them) numbered kept monomials; A kept as it was,
// or its pages spent behind the passes: with one chunk moved into the runs' arrays a slab of x1
// ahead (a page moved into a stretch of the runs that was written already would lose those
// terms), with several, or when A's terms do not come in increasing order, given back (chunks
// that end inside pages they share with their neighbours: a page spent too early would lose
// terms of the next chunk).
TEST(SortRunsOfA, ImagesEqualTheReferenceImages) {
    constexpr int kImages = 7;
    struct Case {
        int j, deg, top, count;
        bool shuffled = false;  // A's terms in random order
    };
    const Case kCases[] = {
        {9, 3, 6, 30000},           // dense table, one chunk
        {9, 3, 6, 260000},          // dense table, chunks of terms (above the cut-off)
        {4, 3, 250, 20000},         // 251^3 kept monomials: numbered
        {5, 6, 10, kSortChunkMin},  // exactly at the cut-off
        {16, 1, 2, 5000},           // many evaluated variables, several tables of products
        {6, 4, 40, 400000},         // 41 slabs of x1 of many pages each
        {10, 4, 1, 300000},         // two slabs
        {9, 3, 6, 260000, true},    // not in order
    };
    for (std::uint64_t p : {test::kBelow32, test::kP31, test::kP63}) {
        for (const Case& c : kCases) {
            std::mt19937_64 rng(p + static_cast<std::uint64_t>(c.count + c.j));
            ProblemA a = random_a(rng, c.j, c.deg, c.top, c.count, p);
            const std::vector<Image> want = reference_images_of_a(a, kImages, p);
            if (c.shuffled) shuffle_terms(a, rng);
            for (int cores : {1, 4, 15})
                for (const AfterSort after : {AfterSort::kKeepA, AfterSort::kReleaseA}) {
                    SCOPED_TRACE("p=" + std::to_string(p) + " j=" + std::to_string(c.j) +
                                 " terms=" + std::to_string(a.coef.size()) + " NumCores=" + std::to_string(cores) +
                                 (after == AfterSort::kKeepA ? " A kept" : " A released"));
                    std::vector<std::uint64_t> coef = a.coef;
                    std::vector<std::int64_t> mon = a.mon;
                    RunsOfA runs = sort_runs_of_a({coef, mon}, ImagePoints{c.j, a.D.data(), a.ptrs.data()}, Modulus(p),
                                                  cores, after);
                    if (after == AfterSort::kKeepA) {
                        EXPECT_EQ(coef, a.coef);
                        EXPECT_EQ(mon, a.mon);
                    }
                    BatchedImages images(runs.terms, kImages, 3);
                    for (int i = 0; i < kImages; ++i) ASSERT_EQ(copy(images.image(i)), want[i]) << "image " << i;
                }
        }
    }
}

TEST(SortRunsOfA, NoTerms) {
    const std::uint64_t p = test::kP31;
    const int D[4] = {0, 0, 0, 0};
    const std::uint64_t one = 1;
    const std::uint64_t* T[1] = {&one};
    RunsOfA runs = sort_runs_of_a({}, ImagePoints{4, D, T}, Modulus(p), 4);
    EXPECT_EQ(runs.terms.runs(), 0);
    BatchedImages images(runs.terms, 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(images.image(i).size(), 0);
}

}  // namespace
}  // namespace lift

namespace lift {
namespace {

TEST(Parpolnsparsevecdeg64s, EqualsTheSerialDegrees) {
    std::mt19937_64 rng(9);
    const int m = 9, w = field_width(m), n = kSortChunkMin + 12345;
    std::vector<std::int64_t> mons(static_cast<std::size_t>(n));
    for (auto& x : mons) x = static_cast<std::int64_t>(rng() >> 1);
    mons[n - 1] = std::int64_t{127} << (8 * w);  // the largest x1 exponent in the last chunk
    std::vector<int> want(m), got(m, -1);
    polnsparsevecdeg64s(mons.data(), n, m, want.data());
    for (int cores : {1, 4, 15}) {
        for (int t : {0, 1000, n}) {
            SCOPED_TRACE("NumCores=" + std::to_string(cores) + " t=" + std::to_string(t));
            polnsparsevecdeg64s(mons.data(), t, m, want.data());
            parpolnsparsevecdeg64s(cores, mons.data(), t, m, got.data());
            EXPECT_EQ(got, want);
        }
    }
}

}  // namespace
}  // namespace lift

namespace lift {
namespace {

// The images of slices of whole runs, merged, are the image of all runs.
TEST(MergeDisjointImages, SlicesOfRunsGiveTheWholeImage) {
    const std::uint64_t p = test::kP31;
    std::mt19937_64 rng(21);
    const Terms a = random_terms(rng, 5000, 4, p);
    const std::vector<Image> want = reference_images(a.coef, a.kept, a.ratio, 3, p);
    // Three slices at run borders (the last one empty).
    std::vector<int> cut = {0, 1700, 3900, 5000, 5000};
    for (std::size_t c = 1; c + 1 < cut.size(); ++c)
        while (cut[c] < 5000 && a.kept[cut[c]] == a.kept[cut[c] - 1]) ++cut[c];
    std::vector<RunTerms> terms;
    for (std::size_t c = 0; c + 1 < cut.size(); ++c)
        terms.push_back(runs_of_sorted(a.coef.data() + cut[c], a.ratio.data() + cut[c],
                                       {a.kept.data() + cut[c], static_cast<std::size_t>(cut[c + 1] - cut[c])},
                                       Modulus(p), 1));
    std::vector<BatchedImages> images;
    for (RunTerms& t : terms) images.emplace_back(t, 3, 2);
    for (int i = 0; i < 3; ++i) {
        std::vector<Image> parts;
        for (BatchedImages& b : images) parts.push_back(copy(b.image(i)));
        std::vector<SparseView> views;
        for (std::size_t k = parts.size(); k-- > 0;)  // in any order
            views.push_back(SparseView{parts[k].coef, parts[k].mon});
        Image merged{std::vector<std::uint64_t>(5000), std::vector<std::int64_t>(5000)};
        const int n = test::merge_disjoint_images(views, merged.coef.data(), merged.mon.data());
        merged.coef.resize(static_cast<std::size_t>(n));
        merged.mon.resize(static_cast<std::size_t>(n));
        EXPECT_EQ(merged, want[i]) << "image " << i;
    }
}

}  // namespace
}  // namespace lift
