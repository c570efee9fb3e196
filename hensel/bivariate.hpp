// Bivariate Hensel lifting over Z_p.
//
// A polynomial in x and y reaches the lifting sparse: coefficients, packed monomials
// (x-exponent << 31) | y-exponent in strictly increasing order, and a term count, so the terms
// of one x-exponent are adjacent with their y-exponents increasing.
//
// The lifted factors leave it dense by rows (BivarRows, hensel/views.hpp): a table of row
// pointers, row i the dense array in x of the coefficient of y^i (of (y - alpha)^i while
// lifting), beside an int array D of degrees. D[0] is the number of the highest row in use and
// D[i + 1] the x-degree of row i, -1 for a zero row; so D needs two entries more than the
// y-degree, and the rows above D[0] are not part of the polynomial (their entries of D are not
// written).
//
// p, the prime of the modulus context, has 2 < p < 2^63. The liftings allocate nothing: the caller sizes every array,
// and a ProductPlan owns its tables; only the solver of the diophantine steps allocates its
// transforms once per lifting at large x-degrees (CofactorSolver, hensel/diophantine.hpp).
#pragma once

#include "arith/modulus.hpp"
#include "fft/multimod.hpp"
#include "fft/narrow_ntt.hpp"
#include "fft/ntt62.hpp"
#include "hensel/lift_events.hpp"
#include "hensel/views.hpp"
#include "runtime/build.hpp"
#include "sparse/sparse_poly.hpp"

#include <cstdint>
#include <span>

namespace lift {
inline namespace LIFT_BUILD {

// Below this x-degree of A the diophantine equations of a lifting are solved through tables of
// the two cofactor maps, set up once per lifting (quadratic room in dx).
inline constexpr int kCofactorTableDegree = 2048;

// Words of the workspace W of HenselLift1 for deg(A, x) = dx and deg(A, y) = dy: the regions of
// the lifting, the cofactor tables, A dense by powers of y (for a dense enough A), and the
// padded copies of the g_i of the classical product sums in vector lanes.
[[nodiscard]] constexpr long long hensel1_work_words(int dx, int dy) noexcept {
    const long long m = dx + 1;
    return 8 * m + dy + 1 + (dx < kCofactorTableDegree ? m * m + 3 * m : 0) + 3 * m * (dy + 1);
}

// out[i] := sum over the terms c * x^i * y^j of A with j >= k of c * Bt[j - k], for i = 0 ... dx
// (out[0 ... dx] is cleared first; every x-exponent of A is at most dx, every j - k indexes Bt).
// Each run is walked from its top term down and left at the first y-exponent below k.
// Returns the highest i with out[i] != 0, or -1 (dx itself when dx < 0).
int polbivarkeval64s(SparseView A, const std::uint64_t* Bt, std::uint64_t* out, int dx, int k, const Modulus& mod);

// sum_{i=1}^{k-1} Frow[i] * Grow[k-i] mod p, reduced once; 0 for k < 2.
[[nodiscard]] std::uint64_t zacc(const std::uint64_t* Frow, const std::uint64_t* Grow, int k, const Modulus& mod);

// The start of a lifting of f0 g0: the lifted factors hold f0 and g0 alone (F.deg[0] = 0 rows
// of y above the first, F.deg[1] = deg f0; likewise G).
void start_lifted_factors(DenseRow f0, DenseRow g0, BivarRows F, BivarRows G);

// The problem of one bivariate lifting: A(x, y) = f * g by its terms (Ac, Am; Ac is
// overwritten, each coefficient times alpha^j, j its y-exponent), the coprime images
// f0 = f(x, alpha) and g0 = g(x, alpha), the nonzero residue alpha, and the modulus.
struct Lift1Input {
    std::span<std::uint64_t> Ac;
    std::span<const std::int64_t> Am;
    DenseRow f0, g0;
    std::uint64_t alpha;
    const Modulus& mod;
};

// HenselLift1's product sums through transforms over p: n = 0 for classical products;
// otherwise a power of two dividing p - 1 with df + dg < n <= 2 (df + dg + 1), T and Tinv the
// twiddle tables (MakeW64) of a primitive n-th root of unity and of its inverse, and Fhat, Ghat
// n rows of at least dy words each: Fhat[j][i] receives the value of the i-th Taylor
// coefficient of f at the j-th point of the transform order (likewise Ghat for g). Fhat, Ghat,
// T and Tinv are not read when n = 0.
struct Hensel1Transforms {
    std::uint64_t** Fhat = nullptr;
    std::uint64_t** Ghat = nullptr;
    const std::uint64_t* T = nullptr;
    const std::uint64_t* Tinv = nullptr;
    int n = 0;
};

// Lifts A(x, y) = f * g from the coprime images f0 = f(x, alpha) (degree df) and
// g0 = g(x, alpha) (degree dg) to f and g, through their Taylor coefficients in (y - alpha).
//
// With dx = deg(A, x) and dy = deg(A, y):
// - F: dy + 1 rows of at least df + 1 words and dy + 2 ints of degrees, receiving f by powers
//   of y (likewise G with dg + 1 words per row for g);
// - W: hensel1_work_words(dx, dy) words of workspace;
// - transforms: the product sums through transforms over p, or classical ones (the default).
// Returns kLifted when F and G hold f and g; otherwise why it stopped: df + dg != dx, the
// leading coefficient of A in x depends on y, f0 and g0 have a common factor, a diophantine
// solve failed (with how), or the lifting has not ended after dy steps. Prints nothing.
[[nodiscard]] Lift1Result HenselLift1(const Lift1Input& in, BivarRows F, BivarRows G, std::uint64_t* W,
                                      const Hensel1Transforms& transforms = {});

// How the liftings of one trivariate call form their product sums: chosen once from the
// degrees and the prime, then read by every lifting (in any number of tasks).
//  - classical: dense products, for short factors (for p < 2^31 summed in vector lanes);
//  - kept transforms over p itself, of the length `n` (the least power of two above dx)
//    whose tables `T`, `Tinv` HenselLift1 takes, when p >= 2^62 admits it;
//  - kept word transforms: every coefficient transformed once over `moduli` primes below
//    2^62 (p itself when it admits the length, otherwise the word primes of multimod.hpp,
//    as many as the largest sum needs), the sums formed point by point and brought back mod p;
//  - kept narrow transforms, for p < 2^31: the same over p itself or the narrow primes of
//    multimod.hpp (below 2^30), the values kept as packed 32-bit residues and the sums formed
//    in vector lanes (dense/narrow_sums.hpp).
class ProductPlan {
public:
    enum class Kind { kClassical, kOwnTables, kWordTransforms, kNarrowTransforms };

    ProductPlan() = default;
    // The plan for A of degrees dx, dy over p.
    static ProductPlan choose(int dx, int dy, const Modulus& mod);
    // The transform plan whatever the degrees, without output: over p when it admits a length
    // (unless word_primes), otherwise over the word primes.
    static ProductPlan transforms(int dx, int dy, const Modulus& mod, bool word_primes);

    [[nodiscard]] Kind kind() const noexcept { return kind_; }
    [[nodiscard]] int length() const noexcept { return n_; }
    [[nodiscard]] int moduli() const noexcept { return moduli_; }
    [[nodiscard]] bool own_prime() const noexcept { return own_; }
    [[nodiscard]] const Ntt62& ntt(int m) const noexcept { return ntt_[m]; }
    [[nodiscard]] const NarrowNtt& narrow_ntt(int m) const noexcept { return narrow_ntt_[m]; }
    [[nodiscard]] const CrtToP& crt() const noexcept { return crt_; }
    [[nodiscard]] const NarrowCrt& narrow_crt() const noexcept { return narrow_crt_; }
    [[nodiscard]] const std::uint64_t* T() const noexcept { return T_.get(); }
    [[nodiscard]] const std::uint64_t* Tinv() const noexcept { return Tinv_.get(); }
    // Words of kept values one lifting of y-degree up to dy needs (kWordTransforms,
    // kNarrowTransforms), or the words of its Fhat and Ghat rows (kOwnTables: 2 n rows of
    // dy + 1 words).
    [[nodiscard]] long long kept_words(int dy) const noexcept;

private:
    Kind kind_ = Kind::kClassical;
    int n_ = 0;
    int moduli_ = 0;
    bool own_ = false;
    Ntt62 ntt_[kMaxWordPrimes];
    NarrowNtt narrow_ntt_[kMaxNarrowPrimes];
    CrtToP crt_;
    NarrowCrt narrow_crt_;
    Owned<std::uint64_t> T_, Tinv_;
};

// Whether p admits HenselLift1's transform length for x-degree dx, the least power of two above
// dx (it divides p - 1): the benchmark then names the primitive element of p, whose root of that
// order HenselLift1's transforms would take, wherever a trivariate lifting chooses its plan.
[[nodiscard]] bool admits_hensel1_length(int dx, const Modulus& mod) noexcept;

// The workspace of hensel_lift1: W of hensel1_work_words(dx, dy) words, the kept values of the
// product sums (plan.kept_words(dy) words; not read for a classical plan), and how many tasks
// a lifting that has cores to spare may split the sums of its steps into (plain calls in
// liftseq; the results do not depend on it).
struct Lift1Work {
    std::uint64_t* W = nullptr;
    std::uint64_t* kept = nullptr;
    int tasks = 1;
};

// HenselLift1 with the product sums of `plan`: the same problem, factors and results.
// Reentrant: liftings of one plan run as tasks side by side, each reporting through its
// result only.
[[nodiscard]] Lift1Result hensel_lift1(const Lift1Input& in, BivarRows F, BivarRows G, const ProductPlan& plan,
                                       const Lift1Work& work);

// Where hensel_lift1_rows finds A in its workspace W (hensel1_work_words(dx, dy) words): dy + 1
// rows of dx + 1 words, row j the coefficient of y^j of A(x, alpha y) dense in x.
[[nodiscard]] std::uint64_t* hensel1_rows(std::uint64_t* W, int dx, int dy) noexcept;

// hensel_lift1 on A given as the rows of A(x, alpha y) in hensel1_rows(work.W, dx, dy) instead
// of by terms (in.Ac and in.Am are not read): the same factors and results. dx and dy are A's
// degrees (row dy and column dx hold a non-zero word); the rows are overwritten.
[[nodiscard]] Lift1Result hensel_lift1_rows(const Lift1Input& in, int dx, int dy, BivarRows F, BivarRows G,
                                            const ProductPlan& plan, const Lift1Work& work);

}  // namespace LIFT_BUILD
}  // namespace lift
