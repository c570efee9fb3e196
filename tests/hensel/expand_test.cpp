#include "hensel/expand.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace lift {
namespace {

using Exps = std::vector<std::int64_t>;  // exponents of x1 ... xm

std::int64_t pack(const Exps& e) {
    const int m = static_cast<int>(e.size()), w = 63 / m;
    std::uint64_t word = 0;
    for (int i = 0; i < m; ++i) word |= static_cast<std::uint64_t>(e[i]) << ((m - 1 - i) * w);
    return static_cast<std::int64_t>(word);
}

Exps unpack(std::int64_t word, int m) {
    const int w = 63 / m;
    Exps e(static_cast<std::size_t>(m));
    for (int i = 0; i < m; ++i)
        e[i] = static_cast<std::int64_t>((static_cast<std::uint64_t>(word) >> ((m - 1 - i) * w)) & ((1ULL << w) - 1));
    return e;
}

// Rows of a polynomial in x1 ... x_nv, one per power k of the new variable.
struct Rows {
    std::vector<std::vector<std::uint64_t>> co;
    std::vector<std::vector<std::int64_t>> mo;
    std::vector<int> n;
    std::vector<const std::uint64_t*> coptr;
    std::vector<std::int64_t*> moptr;

    void add(std::vector<std::uint64_t> c, std::vector<std::int64_t> m) {
        n.push_back(static_cast<int>(c.size()));
        co.push_back(std::move(c));
        mo.push_back(std::move(m));
    }
    int total() const {
        int t = 0;
        for (int x : n) t += x > 0 ? x : 0;
        return t;
    }
    // Runs Expand on the rows; returns the terms written (outputs sized for them plus one
    // sentinel word each).
    int expand(int nv, std::vector<std::uint64_t>& oc, std::vector<std::int64_t>& om) {
        coptr.clear();
        moptr.clear();
        for (auto& c : co) coptr.push_back(c.data());
        for (auto& m : mo) moptr.push_back(m.data());
        oc.assign(static_cast<std::size_t>(total()) + 1, 0xabcdef);
        om.assign(static_cast<std::size_t>(total()) + 1, -7);
        return Expand(static_cast<int>(n.size()) - 1, nv, n.data(), coptr.data(), moptr.data(), oc.data(), om.data());
    }
};

TEST(Expand, NoRowsWritesNothing) {
    std::uint64_t oc[1] = {99};
    std::int64_t om[1] = {-5};
    EXPECT_EQ(Expand(-1, 3, nullptr, nullptr, nullptr, oc, om), 0);
    EXPECT_EQ(oc[0], 99u);
    EXPECT_EQ(om[0], -5);
}

// x1^2 x2 x3^4 in row 1 becomes x1^2 x2 x3^4 x4: fields of 21 bits repacked to fields of 15.
TEST(Expand, RepacksThreeVariablesIntoFour) {
    Rows r;
    r.add({}, {});
    r.add({42}, {pack({2, 1, 4})});
    std::vector<std::uint64_t> oc;
    std::vector<std::int64_t> om;
    ASSERT_EQ(r.expand(3, oc, om), 1);
    EXPECT_EQ(oc[0], 42u);
    EXPECT_EQ(om[0], (std::int64_t{2} << 45) | (std::int64_t{1} << 30) | (std::int64_t{4} << 15) | 1);
    EXPECT_EQ(r.mo[1][0], (std::int64_t{2} << 45) | (std::int64_t{1} << 30) | (std::int64_t{4} << 15));
    EXPECT_EQ(om[1], -7);  // nothing beyond the count
}

// Empty rows (and a negative count) add nothing but still advance the power; equal monomials
// in different rows stay distinct terms.
TEST(Expand, EmptyRowsAdvanceThePowerAndRowsStayApart) {
    Rows r;
    const std::int64_t m = pack({3, 0});
    r.add({5, 6}, {m, pack({0, 1})});
    r.add({}, {});
    r.n.back() = -1;
    r.add({}, {});
    r.add({7}, {m});
    std::vector<std::uint64_t> oc;
    std::vector<std::int64_t> om;
    ASSERT_EQ(r.expand(2, oc, om), 3);
    EXPECT_EQ((std::vector<std::uint64_t>(oc.begin(), oc.begin() + 3)), (std::vector<std::uint64_t>{5, 6, 7}));
    EXPECT_EQ(unpack(om[0], 3), (Exps{3, 0, 0}));
    EXPECT_EQ(unpack(om[1], 3), (Exps{0, 1, 0}));
    EXPECT_EQ(unpack(om[2], 3), (Exps{3, 0, 3}));
}

// For random rows f_k in nv variables, the output is exactly sum_k f_k x^k, written row by
// row in the rows' own order, and each row's monomials are left repacked in place.
TEST(Expand, IsTheSumOfRowsTimesPowers) {
    const unsigned seed = 630063;
    std::mt19937_64 rng(seed);
    for (int it = 0; it < 300; ++it) {
        const int nv = 1 + static_cast<int>(rng() % 6);
        const int w1 = 63 / (nv + 1);
        const std::int64_t bound = std::int64_t{1} << w1;  // exponents below the new field limit
        const int d = static_cast<int>(rng() % 9) - 1;
        SCOPED_TRACE(testing::Message() << "seed=" << seed << " it=" << it << " nv=" << nv << " d=" << d);

        Rows r;
        std::map<Exps, std::uint64_t> expect;
        std::vector<std::vector<Exps>> rowexps;
        for (int k = 0; k <= d; ++k) {
            const int t = rng() % 4 == 0 ? 0 : static_cast<int>(rng() % 40);
            std::set<Exps> seen;
            std::vector<std::uint64_t> c;
            std::vector<std::int64_t> m;
            std::vector<Exps> ex;
            while (static_cast<int>(c.size()) < t) {
                Exps e(static_cast<std::size_t>(nv));
                for (auto& x : e)  // small exponents, and some at the top of the field
                    x = rng() % 3 == 0 ? bound - 1 - static_cast<std::int64_t>(rng() % 8)
                                       : static_cast<std::int64_t>(rng() % 64);
                if (!seen.insert(e).second) continue;
                const std::uint64_t coef = 1 + rng() % 0x5700000000000000ULL;
                c.push_back(coef);
                m.push_back(pack(e));
                ex.push_back(e);
                Exps full = e;
                full.push_back(k);
                expect[full] = coef;
            }
            rowexps.push_back(ex);
            r.add(std::move(c), std::move(m));
        }

        std::vector<std::uint64_t> oc;
        std::vector<std::int64_t> om;
        const int nt = r.expand(nv, oc, om);
        ASSERT_EQ(nt, r.total());
        ASSERT_EQ(om[nt], -7);
        ASSERT_EQ(oc[nt], 0xabcdefu);

        std::map<Exps, std::uint64_t> got;
        for (int t = 0; t < nt; ++t) got[unpack(om[t], nv + 1)] = oc[t];
        EXPECT_EQ(got, expect);

        int o = 0;
        for (int k = 0; k <= d; ++k)
            for (int t = 0; t < r.n[k]; ++t, ++o) {
                Exps e = rowexps[k][t];
                e.push_back(k);
                ASSERT_EQ(unpack(om[o], nv + 1), e) << "k=" << k << " t=" << t;
                e.back() = 0;
                ASSERT_EQ(r.mo[k][t], pack(e)) << "k=" << k << " t=" << t;
            }
    }
}

}  // namespace
}  // namespace lift
