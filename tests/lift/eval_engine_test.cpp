/*
 * Checks that the chunked evaluation passes reproduce the serial ones term by term, apart from
 * zero terms left where a chunk border cuts a cancelling run. run_terms builds sorted input,
 * serial_pass takes the reference images from evalnext2, and chunked_pass runs parevalpar2 and
 * reads the merged images out of the arrays of chunk 0. Both passes overwrite the coefficients
 * they are given, so the tests hand them copies and compare the advanced coefficients as well.
 * Further cases pin the term counts at which chunking starts and the limit of 64 chunks.
 */
#include "lift/eval_engine.hpp"

#include "arith/residue.hpp"
#include "eval/monomial_eval.hpp"
#include "tests/support/primes.hpp"
#include "tests/support/sentinel.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

namespace lift {
namespace {

using test::kTestPrimes;

// The arrays an advancing pass reads.
struct Terms {
    // coef is the state that a pass advances, so callers pass a copy of it; ratio holds one fixed
    // multiplier per term and serves every pass.
    std::vector<std::uint64_t> coef, ratio;
    // Non-decreasing, so that terms with equal monomials are neighbours and can be summed as one
    // run.
    std::vector<std::int64_t> kept;
    int count() const { return static_cast<int>(coef.size()); }
};

// One image of a pass.
struct Image {
    std::vector<std::uint64_t> coef;
    std::vector<std::int64_t> mon;
    // Compares lengths too, so a missing or surplus term fails even if the shared part agrees. The
    // comparisons of std::pair<Image, Image> rest on it.
    bool operator==(const Image&) const = default;
};

// Only for failure messages; it stops after eight terms because the images hold tens of thousands.
std::string show(const Image& img) {
    std::string s = std::to_string(img.coef.size()) + " terms:";
    for (std::size_t i = 0; i < img.coef.size() && i < 8; ++i)
        s += " (" + std::to_string(img.coef[i]) + ", " + std::to_string(img.mon[i]) + ")";
    return s;
}

// count terms in runs of equal kept monomials (3 terms long on average), with every chunk
// border of every NumCores in cores inside a run; random nonzero coefficients and ratios.
Terms run_terms(std::mt19937_64& rng, int count, std::uint64_t p, std::initializer_list<int> cores) {
    // joined[t] set means that term t repeats the monomial of term t - 1.
    std::vector<char> joined(static_cast<std::size_t>(count));
    for (int t = 1; t < count; ++t) joined[t] = rng() % 3 != 0;
    // Chunk i starts at i * (count / n), rounded down; joining that term to its predecessor puts
    // the border inside a run. With 140000 terms and 4 chunks these are terms 35000, 70000 and
    // 105000. An empty cores forces no border.
    for (int n : cores)
        for (int i = 1; i < n; ++i) joined[static_cast<std::size_t>(i) * (count / n)] = 1;
    Terms a;
    std::int64_t mon = std::int64_t{5} << 42;
    for (int t = 0; t < count; ++t) {
        // A step of at least 1 keeps the monomials of different runs distinct and the sequence
        // sorted.
        if (t > 0 && !joined[t]) mon += 1 + static_cast<std::int64_t>(rng() % 3);
        a.kept.push_back(mon);
        // Lies in 1 ... p - 1, as do the ratios, so with p prime a single term cannot vanish; a
        // zero can arise only from summing a run.
        a.coef.push_back(1 + rng() % (p - 1));
        a.ratio.push_back(rng() % 8 == 0 ? 1 : 1 + rng() % (p - 1));
    }
    return a;
}

// The two images of one serial evalnext2 pass; advances coef.
std::pair<Image, Image> serial_pass(std::vector<std::uint64_t>& coef, const Terms& a, std::uint64_t p) {
    const auto n = coef.size();
    // Room for n terms in each image, the case in which no two terms share a monomial.
    Image e{std::vector<std::uint64_t>(n), std::vector<std::int64_t>(n)}, l = e;
    // The two term counts come back packed in one 64-bit value. The arrays are cut to them so that
    // unused tail entries do not enter the comparison.
    const std::int64_t pair = evalnext2(coef.data(), a.kept.data(), a.ratio.data(), a.count(), e.coef.data(),
                                        l.coef.data(), e.mon.data(), l.mon.data(), p, a.count());
    e.coef.resize(static_cast<std::size_t>(pair_first(pair)));
    e.mon.resize(e.coef.size());
    l.coef.resize(static_cast<std::size_t>(pair_second(pair)));
    l.mon.resize(l.coef.size());
    return {e, l};
}

// Per-chunk output arrays of cores chunks, count words each.
struct ChunkArrays {
    std::vector<std::vector<std::uint64_t>> c1, c2;
    std::vector<std::vector<std::int64_t>> m1, m2;
    // Pointers to the inner vectors, in the form that parevalpar2 takes. A copied ChunkArrays
    // would still point into the arrays of the original.
    std::vector<std::uint64_t*> C1, C2;
    std::vector<std::int64_t*> M1, M2;

    // Every chunk gets count words rather than count / cores, since the merged image ends up in
    // the arrays of chunk 0. Copying c1 into c2 and m1 into m2 relies on the declaration order of
    // the members, which is the order of their initialization.
    ChunkArrays(int cores, int count, std::uint64_t fill = 0)
        : c1(cores, std::vector<std::uint64_t>(count, fill)),
          c2(c1),
          m1(cores, std::vector<std::int64_t>(count, static_cast<std::int64_t>(fill))),
          m2(m1) {
        for (int i = 0; i < cores; ++i) {
            C1.push_back(c1[i].data());
            C2.push_back(c2[i].data());
            M1.push_back(m1[i].data());
            M2.push_back(m2[i].data());
        }
    }
};

// The merged images of one parevalpar2 pass; advances coef.
std::pair<Image, Image> chunked_pass(std::vector<std::uint64_t>& coef, const Terms& a, int cores, std::uint64_t p) {
    ChunkArrays out(cores, a.count());
    const std::int64_t pair = parevalpar2(coef.data(), a.kept.data(), a.ratio.data(), a.count(), out.C1.data(),
                                          out.C2.data(), out.M1.data(), out.M2.data(), cores, p, a.count());
    // Only the first k1 and k2 entries of chunk 0 belong to the merged images; the arrays of the
    // other chunks are not read.
    const auto k1 = static_cast<std::size_t>(pair_first(pair)), k2 = static_cast<std::size_t>(pair_second(pair));
    return {Image{{out.c1[0].begin(), out.c1[0].begin() + k1}, {out.m1[0].begin(), out.m1[0].begin() + k1}},
            Image{{out.c2[0].begin(), out.c2[0].begin() + k2}, {out.m2[0].begin(), out.m2[0].begin() + k2}}};
}

// The terms of a merged image without its zero coefficients, counted into *zeros; each zero
// must sit on a run that a chunk border of cores chunks cuts.
Image without_border_zeros(const Image& img, const Terms& a, int cores, int* zeros) {
    Image r;
    // The same rounded-down chunk length that run_terms uses for its borders; the two must agree
    // for the check below to look at the right terms.
    const int chunk = a.count() / cores;
    for (std::size_t i = 0; i < img.coef.size(); ++i) {
        if (img.coef[i] != 0) {
            r.coef.push_back(img.coef[i]);
            r.mon.push_back(img.mon[i]);
            continue;
        }
        ++*zeros;
        bool cut = false;
        // b * chunk is the first term of chunk b. The border cuts the run only if the terms on
        // both sides of it carry the monomial of the zero.
        for (int b = 1; b < cores; ++b) cut |= a.kept[b * chunk - 1] == img.mon[i] && a.kept[b * chunk] == img.mon[i];
        EXPECT_TRUE(cut) << "zero coefficient off a chunk border, monomial " << img.mon[i];
    }
    return r;
}

TEST(EvalChunks, CutOffs) {
    // Each cut-off is tried one term below and exactly at its value: 99999 terms stay in one
    // chunk, 100000 are split. Zero or one core and an empty input also give one chunk, never
    // zero.
    constexpr struct {
        int count, cores, min_terms, chunks;
    } kCases[] = {
        {999999, 2, kInitChunkMin, 1},  {1000000, 2, kInitChunkMin, 2}, {5000000, 7, kInitChunkMin, 7},
        {1000000, 1, kInitChunkMin, 1}, {1000000, 0, kInitChunkMin, 1}, {99999, 4, kEvalChunkMin, 1},
        {100000, 4, kEvalChunkMin, 4},  {100000, 1, kEvalChunkMin, 1},  {0, 4, kEvalChunkMin, 1},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(eval_chunks(c.count, c.cores, c.min_terms), c.chunks)
            << "count=" << c.count << " cores=" << c.cores << " cut-off=" << c.min_terms;
    // The literals in the table sit on these limits, so changing a constant stops the build here
    // until the cases are adapted.
    static_assert(kInitChunkMin == 1000000 && kEvalChunkMin == 100000 && kMaxEvalChunks == 64);
}

// A-like monomials of twelve variables (x4 ... x12 evaluated, three kept), around the cut-off.
TEST(Parinitpar, EqualsEvalinitAroundTheCutOff) {
    const std::uint64_t p = 0x5700000000000001;
    const std::uint64_t seed = 77;
    std::mt19937_64 rng(seed);
    // w is 5 bits, enough for exponents up to 6, and twelve fields take 60 bits, so the packed
    // monomials stay non-negative. 1000003 leaves a remainder for both 2 and 7 chunks.
    const int nv = 12, w = 63 / nv, deg = 6, n = 1000003;
    // One row of powers for each evaluated variable, r[e] = beta^e. The rows get their final size
    // here, so the pointers collected in T stay valid.
    std::vector<std::vector<std::uint64_t>> rows(9, std::vector<std::uint64_t>(deg + 1));
    std::vector<const std::uint64_t*> T;
    for (auto& r : rows) {
        const std::uint64_t beta = 2 + rng() % (p - 2);
        r[0] = 1;
        for (int e = 1; e <= deg; ++e) r[e] = mul64s(r[e - 1], beta, p);
        T.push_back(r.data());
    }
    std::vector<std::int64_t> mons(n);
    for (auto& m : mons) {
        m = 0;
        // Shifting before adding leaves x1 in the highest field and x12 in the lowest. The
        // monomials are neither sorted nor distinct.
        for (int v = 0; v < nv; ++v) m = (m << w) + static_cast<std::int64_t>(rng() % (deg + 1));
    }
    for (int count : {999999, 1000000, 1000003})
        for (int cores : {1, 2, 7}) {
            SCOPED_TRACE("p=" + std::to_string(p) + " count=" + std::to_string(count) +
                         " cores=" + std::to_string(cores) + " seed=" + std::to_string(seed));
            // Both result pairs start with equal fill values, so comparing whole vectors also
            // covers the entries beyond count.
            std::vector<std::uint64_t> r1(n, 0), r2(n, 0);
            std::vector<std::int64_t> k1(n, -1), k2(n, -1);
            evalinit(mons.data(), count, nv, 4, nv, T.data(), r1.data(), k1.data(), p);
            EXPECT_EQ(parinitpar(cores, mons.data(), count, nv, 4, nv, T.data(), r2.data(), k2.data(), p), 1);
            EXPECT_EQ(r1, r2);
            EXPECT_EQ(k1, k2);
            // The guard keeps the index inside the vectors when count equals n.
            if (count < n) {  // nothing past count is written
                EXPECT_EQ(r2[count], 0u);
                EXPECT_EQ(k2[count], -1);
            }
        }
}

// The merged images equal the serial ones for every NumCores, runs cut by every border,
// two passes in a row; small primes make cut runs that cancel, whose zero terms stay.
TEST(Parevalpar2, MergedImagesEqualSerialImages) {
    // Above the chunking cut-off and divisible by 2, 4 and 7, giving chunks of 70000, 35000 and
    // 20000 terms.
    constexpr int kCount = 140000;
    for (std::uint64_t p : kTestPrimes) {
        const std::uint64_t seed = p % 1000003;
        std::mt19937_64 rng(seed);
        const Terms a = run_terms(rng, kCount, p, {2, 4, 7});
        auto serial = a.coef;
        int zeros = 0;
        std::vector<std::pair<Image, Image>> want;
        // The second pass starts from the coefficients left by the first, so an error in the
        // advanced values shows in its images. The references are computed once and shared by all
        // core counts.
        for (int pass = 0; pass < 2; ++pass) want.push_back(serial_pass(serial, a, p));
        for (int cores : {1, 2, 4, 7}) {
            SCOPED_TRACE("p=" + std::to_string(p) + " count=" + std::to_string(kCount) +
                         " cores=" + std::to_string(cores) + " seed=" + std::to_string(seed));
            auto coef = a.coef;
            for (int pass = 0; pass < 2; ++pass) {
                const auto [e, l] = chunked_pass(coef, a, cores, p);
                // A serial run that sums to 0 leaves no term. If a border cuts it, each chunk can
                // hold a nonzero part, such as 2 and p - 2, and the merge keeps their zero sum.
                // One chunk cuts nothing, so there the images must match exactly.
                if (cores == 1 || p > 100) {  // no cancelling partial sums expected
                    EXPECT_EQ(e, want[pass].first) << "pass " << pass << ": " << show(e);
                    EXPECT_EQ(l, want[pass].second) << "pass " << pass << ": " << show(l);
                } else {
                    EXPECT_EQ(without_border_zeros(e, a, cores, &zeros), want[pass].first) << "pass " << pass;
                    EXPECT_EQ(without_border_zeros(l, a, cores, &zeros), want[pass].second) << "pass " << pass;
                }
            }
            EXPECT_EQ(coef, serial);
        }
        // Without this check the zero handling could pass untested. The count is taken over all
        // core counts, both passes and both images of this prime.
        if (p < 100) {
            EXPECT_GT(zeros, 0) << "p=" << p << ": no cut run cancelled, the case went untested";
        }
    }
}

// One run over the whole of chunk 1 and into chunks 0, 2 and 3: four partial sums merge.
TEST(Parevalpar2, RunAcrossSeveralChunks) {
    const std::uint64_t p = 2147483647;
    std::mt19937_64 rng(5);
    Terms a = run_terms(rng, 100000, p, {});
    // Sixty thousand equal monomials. With 3 cores chunk 1, terms 33333 to 66665, lies wholly
    // inside the run; with 4 cores the run touches all chunks; with 6 it starts in chunk 1 and
    // ends in chunk 4. The merge must therefore carry a sum across chunks that yield a single
    // term.
    for (int t = 20000; t < 80000; ++t) a.kept[t] = a.kept[20000];  // still non-decreasing
    auto serial = a.coef, coef = a.coef;
    const auto want = serial_pass(serial, a, p);
    for (int cores : {3, 4, 6}) {
        SCOPED_TRACE(cores);
        coef = a.coef;
        EXPECT_EQ(chunked_pass(coef, a, cores, p), want);
        EXPECT_EQ(coef, serial);
    }
}

// A run of two terms cut by the border of chunks 1 and 2 whose earlier sum is 0: the serial
// image has no such term, the merged one keeps the zero in its place; the later images agree.
TEST(Parevalpar2, ZeroSumOnAChunkBorderStaysInPlace) {
    for (std::uint64_t p : {2147483647ULL, 0x5700000000000001ULL, 9223372036854775783ULL}) {
        SCOPED_TRACE(p);
        std::mt19937_64 rng(p);
        // With 4 chunks of 25000 terms, border is 50000, the first term of chunk 2.
        const int count = 100000, border = 2 * (count / 4);
        Terms a = run_terms(rng, count, p, {});
        for (int t = 0; t < count; ++t) a.kept[t] = 2 * static_cast<std::int64_t>(t);  // all distinct
        // Terms 49999 and 50000 share the monomial 99998, the only repeated one, so no other run
        // can cancel.
        const std::int64_t M = a.kept[border] = a.kept[border - 1];
        a.ratio[border - 1] = 2;
        a.ratio[border] = 3;
        // coef[border] * 3 = -coef[border-1] * 2
        const auto inv3 = static_cast<std::uint64_t>(modinv64s(3, static_cast<std::int64_t>(p)));
        // With a and b the two coefficients, 2a + 3b = 0 clears the run in the first image.
        // Applying the ratios twice gives 4a + 9b = -2a, which is not 0, so the second image keeps
        // it.
        a.coef[border] = neg64s(mul64s(mul64s(a.coef[border - 1], 2, p), inv3, p), p);

        auto serial = a.coef;
        const auto [e1, l1] = serial_pass(serial, a, p);
        // There are count - 1 distinct monomials, and one cancels. These assertions confirm that
        // the constructed case is the intended one before the chunked pass is judged: the
        // neighbours 99996 and 100002 are adjacent in the first image.
        ASSERT_EQ(e1.coef.size(), static_cast<std::size_t>(count - 2));
        ASSERT_EQ(e1.mon[border - 2], M - 2);
        ASSERT_EQ(e1.mon[border - 1], M + 4);
        ASSERT_EQ(l1.mon[border - 1], M);

        auto coef = a.coef;
        const auto [e4, l4] = chunked_pass(coef, a, 4, p);
        Image with_zero = e1;
        // Index border - 1 is where M would stand if its sum were not 0; the terms after it move
        // up by one.
        with_zero.coef.insert(with_zero.coef.begin() + (border - 1), 0);
        with_zero.mon.insert(with_zero.mon.begin() + (border - 1), M);
        EXPECT_EQ(e4, with_zero);
        EXPECT_EQ(l4, l1);
        EXPECT_EQ(coef, serial);

        coef = a.coef;
        EXPECT_EQ(chunked_pass(coef, a, 1, p), std::pair(e1, l1));
        coef = a.coef;
        // Chunks of 33333 terms have borders at 33333 and 66666, so both terms of the run fall in
        // chunk 1 and cancel there.
        EXPECT_EQ(chunked_pass(coef, a, 3, p), std::pair(e1, l1));  // no border cuts that run
    }
}

// Below the cut-off the arrays of chunks 1 ... are left alone; from it on they are used.
TEST(Parevalpar2, CutOffDecidesTheChunking) {
    const std::uint64_t p = 0xc0000001;
    constexpr std::uint64_t kUnset = test::kSentinel;
    for (int count : {99999, 100000}) {
        SCOPED_TRACE(count);
        std::mt19937_64 rng(static_cast<unsigned>(count));
        const Terms a = run_terms(rng, count, p, {4});
        auto serial = a.coef, coef = a.coef;
        const auto want = serial_pass(serial, a, p);
        // Filled with a marker, so the first word of a chunk's arrays tells whether that chunk was
        // written.
        ChunkArrays out(4, count, kUnset);
        const std::int64_t pair = parevalpar2(coef.data(), a.kept.data(), a.ratio.data(), count, out.C1.data(),
                                              out.C2.data(), out.M1.data(), out.M2.data(), 4, p, count);
        EXPECT_EQ(pair_first(pair), static_cast<int>(want.first.coef.size()));
        EXPECT_EQ(pair_second(pair), static_cast<int>(want.second.coef.size()));
        const bool chunked = count >= kEvalChunkMin;
        for (int i = 1; i < 4; ++i) {
            EXPECT_EQ(out.c1[i][0] != kUnset, chunked) << "chunk " << i;
            EXPECT_EQ(out.m2[i][0] != static_cast<std::int64_t>(kUnset), chunked) << "chunk " << i;
        }
        EXPECT_EQ(coef, serial);
    }
}

// More cores than the table of chunk counts holds: the pass uses 64 chunks.
TEST(Parevalpar2, AtMostSixtyFourChunks) {
    const std::uint64_t p = 0x5700000000000001;
    // 130000 / 64 is 2031, and run_terms places its cuts at multiples of that, not of the 1300
    // that 100 chunks would have.
    const int count = 130000, cores = 100;
    constexpr std::uint64_t kUnset = test::kSentinel;
    std::mt19937_64 rng(64);
    const Terms a = run_terms(rng, count, p, {64});
    auto serial = a.coef, coef = a.coef;
    const auto want = serial_pass(serial, a, p);
    // Arrays for all 100 cores, so that a pass using more than 64 chunks would write into existing
    // storage and be caught by the check on chunk 64.
    ChunkArrays out(cores, count, kUnset);
    const std::int64_t pair = parevalpar2(coef.data(), a.kept.data(), a.ratio.data(), count, out.C1.data(),
                                          out.C2.data(), out.M1.data(), out.M2.data(), cores, p, count);
    const auto k1 = static_cast<std::size_t>(pair_first(pair)), k2 = static_cast<std::size_t>(pair_second(pair));
    // The inner parentheses keep the commas of the braced lists from splitting the macro
    // arguments.
    EXPECT_EQ((Image{{out.c1[0].begin(), out.c1[0].begin() + k1}, {out.m1[0].begin(), out.m1[0].begin() + k1}}),
              want.first);
    EXPECT_EQ((Image{{out.c2[0].begin(), out.c2[0].begin() + k2}, {out.m2[0].begin(), out.m2[0].begin() + k2}}),
              want.second);
    EXPECT_NE(out.c1[63][0], kUnset);
    EXPECT_EQ(out.c1[64][0], kUnset);
    EXPECT_EQ(coef, serial);
}

}  // namespace
}  // namespace lift
