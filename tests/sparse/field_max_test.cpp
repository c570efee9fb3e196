#include "sparse/field_max.hpp"

#include "sparse/monomial.hpp"
#include "tests/support/targets.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace lift {
namespace {

class FieldMaxima : public test::OnEveryTarget {};
LIFT_TEST_ON_EVERY_TARGET(FieldMaxima);

// Against polnsparsevecdeg64s, on every kernel target: every field count the lifting uses,
// counts around the vector and block sizes, the largest value in the first, a middle and the
// last monomial, and a top field that grew into the spare bits.
TEST_P(FieldMaxima, EqualPolnsparsevecdeg64s) {
    std::mt19937_64 rng(11);
    for (int m : {2, 3, 4, 9, 16, 31}) {
        const int w = field_width(m);
        for (int t : {0, 1, 3, 7, 8, 511, 512, 513, 5000}) {
            for (int where : {0, 1, 2}) {
                SCOPED_TRACE("m=" + std::to_string(m) + " t=" + std::to_string(t) + " where=" + std::to_string(where));
                std::vector<std::int64_t> mons(static_cast<std::size_t>(t));
                for (auto& x : mons) {
                    x = 0;
                    for (int f = 0; f < m; ++f) x = (x << w) + static_cast<std::int64_t>(rng() % (1u << (w - 1)));
                }
                if (t > 0) {
                    const std::size_t at = where == 0   ? 0
                                           : where == 1 ? static_cast<std::size_t>(t / 2)
                                                        : mons.size() - 1;
                    mons[at] |= (std::int64_t{1} << (w - 1)) << (w * (m / 2));  // a field at its largest
                    mons[at] |= std::int64_t{3} << (w * (m - 1) + w / 2);       // x1 above its field's width
                    mons[at] &= ~(std::int64_t{1} << 63);
                }
                std::vector<int> want(static_cast<std::size_t>(m)), got(static_cast<std::size_t>(m), -1);
                polnsparsevecdeg64s(mons.data(), t, m, want.data());
                field_maxima(mons.data(), t, m, got.data());
                EXPECT_EQ(got, want);
            }
        }
    }
}

}  // namespace
}  // namespace lift
