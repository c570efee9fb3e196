/*
 * Fixes the last variable of a packed sparse polynomial at a residue and repacks what is left for
 * one variable fewer. evalbeta first tabulates the powers; polneval1 then spends one lookup and
 * one multiplication on each term, and merges equal neighbours as it goes.
 */
#include "sparse/eval_last.hpp"

#include "sparse/monomial.hpp"

namespace lift {

void evalbeta(std::uint64_t* powers, int d, std::uint64_t beta, const Modulus& mod) noexcept {
    if (d < 0) return;
    const ModRecip R = mod.rec();
    powers[0] = 1;
    if (d == 0) return;
    powers[1] = beta;
    for (int i = 2; i <= d; ++i) powers[i] = mulrec64(beta, powers[i - 1], R);
}

int polneval1(SparseView a, const std::uint64_t* powers, std::uint64_t* oc, std::int64_t* om, int n,
              const Modulus& mod) noexcept {
    const int t = a.size();
    if (t <= 0) return 0;
    const std::uint64_t* const coef = a.coef.data();
    const std::int64_t* const mons = a.mons.data();
    const std::uint64_t P = mod.p();
    const ModRecip R = mod.rec();
    const int e = field_width(n);
    const int e1 = field_width(n - 1);
    const std::int64_t mask = (std::int64_t{1} << e) - 1;

    // Evaluate, repack and combine in one pass: (run, sum) is the run of equal output
    // monomials being added up, stored at w once it ends with a non-zero sum.
    int w = 0;
    std::int64_t run = 0;
    std::uint64_t sum = 0;
    for (int i = 0; i < t; ++i) {
        std::int64_t x = mons[i];
        const std::uint64_t c = mulrec64(coef[i], powers[x & mask], R);
        std::int64_t y = 0;
        x >>= e;
        for (int j = 0; j < n - 1; ++j) {
            // Fields never get narrower, so the order is kept and terms that differ only in x_n
            // stay adjacent: for n = 3, pack3(5, 7, 9) becomes pack2(5, 7) with its coefficient
            // times powers[9].
            y |= (x & mask) << (j * e1);
            x >>= e;
        }
        if (i > 0 && y == run) {
            sum = add64s(sum, c, P);
            continue;
        }
        // A run that sums to zero leaves w in place, and the next run takes its slot.
        if (i > 0 && sum != 0) {
            oc[w] = sum;
            om[w] = run;
            ++w;
        }
        run = y;
        sum = c;
    }
    if (sum != 0) {
        oc[w] = sum;
        om[w] = run;
        ++w;
    }
    return w;
}

}  // namespace lift
