#include "lift/qlift.hpp"

#include "hensel/expand.hpp"
#include "hensel/trivariate.hpp"
#include "lift/eval_engine.hpp"
#include "lift/limits.hpp"
#include "lift/parsort.hpp"
#include "poly/monomial.hpp"
#include "poly/monomial_eval.hpp"
#include "poly/random.hpp"
#include "poly/residue.hpp"
#include "poly/vandermonde.hpp"
#include "runtime/realtime.hpp"
#include "runtime/task.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>
#include <vector>

namespace lift::inline LIFT_BUILD {

double SORTTIME = 0;

namespace {

constexpr int kAttempts = 3;           // choices of evaluation points
constexpr int kTaskSystem = 24;        // groups of more terms are solved as tasks
constexpr int kTwoImagesForF = 50000;  // from this many terms f0 is evaluated two images a pass

// Releases every array it was handed when QLIFT returns, whichever way it returns.
class Keep {
    std::vector<void*> arrays_;

public:
    Keep() = default;
    Keep(const Keep&) = delete;
    Keep& operator=(const Keep&) = delete;
    ~Keep() {
        for (auto it = arrays_.rbegin(); it != arrays_.rend(); ++it) freemem(*it);
    }
    template <class T>
    T* operator()(T* p) {
        arrays_.push_back(p);
        return p;
    }
};

// Records how the call ends in *out (when given) and returns QLIFT's result for it.
int ended(LiftedFactors* out, QliftEnd how) {
    if (out != nullptr) out->end = how;
    if (how == QliftEnd::kDone) return 2;
    return how == QliftEnd::kBadArguments || how == QliftEnd::kDegreesDiffer ? 1 : 0;
}

// The lengths of the maximal runs of terms with equal word >> shift (the support groups) into
// S; returns their number.
int support_groups(const std::int64_t* mon, int n, int shift, int* S) {
    int groups = 0;
    for (int i = 0; i < n;) {
        const std::int64_t e = mon[i] >> shift;
        int k = i + 1;
        while (k < n && (mon[k] >> shift) == e) ++k;
        S[groups++] = k - i;
        i = k;
    }
    return groups;
}

int largest(const int* S, int n) {
    int m = 0;
    for (int i = 0; i < n; ++i) m = std::max(m, S[i]);
    return m;
}

// True when the ratios of the terms of every group are pairwise distinct.
bool ratios_distinct(const std::uint64_t* R, const int* S, int groups) {
    for (int q = 0, o = 0; q < groups; o += S[q++])
        for (int a = o; a < o + S[q]; ++a)
            for (int b = a + 1; b < o + S[q]; ++b)
                if (R[a] == R[b]) return false;
    return true;
}

// The lifted images of one factor: for image l, row k holds the coefficient of xj^k as
// N[l][k] terms with coefficients C[l][k] and keys (x2 exponent << 31) | x1 exponent.
struct LiftedImages {
    int** N;
    std::uint64_t*** C;
    std::int64_t*** M;
};

// One factor's groups: sizes S, the nodes R (ratios of its terms), its monomials.
struct Groups {
    const int* S;
    int count;
    int terms;
    const std::uint64_t* R;
    const std::int64_t* mon;
};

// The workspace of the solves of one factor: solutions x and right-hand sides v of one word
// per term, master polynomials M of one word per term and group.
struct SolveWork {
    Owned<std::uint64_t> x, v, M;
    explicit SolveWork(const Groups& g)
        : x(owned_array(g.terms)), v(owned_array(g.terms)), M(owned_array(g.terms + g.count)) {}
    void release() {
        x.reset();
        v.reset();
        M.reset();
    }
};

// Solves, for k = 0 ... d, one transposed Vandermonde system per group and gathers the
// non-zero solutions into row k of (FN, FC, FM): the coefficient of xj^k, on the monomials
// of the factor's image. shift and w locate the (x1, x2) part of a monomial.
void solve_rows(int d, const Groups& g, const LiftedImages& img, SolveWork& work, int shift, int w, int* FN,
                std::uint64_t** FC, std::int64_t** FM, std::int64_t p) {
    const int N = g.terms;
    std::uint64_t* const x = work.x.get();
    std::uint64_t* const v = work.v.get();
    std::uint64_t* const M = work.M.get();
    const std::int64_t mask = (std::int64_t{1} << w) - 1;
    for (int k = 0; k <= d; ++k) {
        for (int q = 0, o = 0; q < g.count; o += g.S[q++]) {
            const std::int64_t e = g.mon[o] >> shift;
            const std::int64_t key = pack2(e & mask, e >> w);
            for (int l = 0; l < g.S[q]; ++l) v[o + l] = polbinsearch64s(img.C[l][k], img.M[l][k], img.N[l][k], key);
        }
        // Large systems first, as tasks, so that they overlap with the many small ones.
        TaskGroup tg;
        for (int q = 0, o = 0; q < g.count; o += g.S[q++]) {
            const int t = g.S[q];
            if (t > kTaskSystem) {
                std::uint64_t *Mq = M + o + q, *xq = x + o;
                const std::uint64_t *Rq = g.R + o, *vq = v + o;
                tg.spawn([=] { VandermondeSolverPar(Rq, t, Mq, xq, vq, p); });
            }
        }
        for (int q = 0, o = 0; q < g.count; o += g.S[q++]) {
            const int t = g.S[q];
            if (t <= kTaskSystem) VandermondeSolver(g.R + o, t, M + o + q, x + o, v + o, p);
        }
        tg.wait();
        int c = 0;
        for (int i = 0; i < N; ++i) {
            if (x[i] != 0) {
                FC[k][c] = x[i];
                FM[k][c] = g.mon[i];
                ++c;
            }
        }
        FN[k] = c;
    }
}

int total_terms(const int* N, int d) {
    int t = 0;
    for (int k = 0; k <= d; ++k) t += std::max(N[k], 0);
    return t;
}

// QLIFT after its entry checks; every array it allocates goes into keep.
int qlift_body(Keep& keep, int NumCores, std::uint64_t* Acoef, std::int64_t* Amon, int nA, std::uint64_t* fcoef,
               const std::int64_t* fmon, int nf, std::uint64_t* gcoef, const std::int64_t* gmon, int ng, int j,
               std::int64_t alpha, std::int64_t p, LiftedFactors* out) {
    const auto P = static_cast<std::uint64_t>(p);
    const ModRecip rec = recip1(P);
    std::printf("QLIFT:  j=%d  n=%d  p=%lld  alpha=%lld  NumCores=%d\n", j, j - 3, static_cast<long long>(p),
                static_cast<long long>(alpha), NumCores);
    const double t_start = realtime();
    SORTTIME = 0;

    // Degrees.
    std::array<int, kMaxLiftVars + 1> Dv{};
    polnsparsevecdeg64s(fmon, nf, j - 1, Dv.data());
    const int df1 = Dv[j - 2], df2 = Dv[j - 3];
    polnsparsevecdeg64s(gmon, ng, j - 1, Dv.data());
    const int dg1 = Dv[j - 2], dg2 = Dv[j - 3];
    polnsparsevecdeg64s(Amon, nA, j, Dv.data());
    const int da1 = Dv[j - 1], da2 = Dv[j - 2], daz = Dv[0];
    std::printf("deg(f,x1)=%d  deg(f,x2)=%d\n", df1, df2);
    std::printf("deg(g,x1)=%d  deg(g,x2)=%d\n", dg1, dg2);
    std::printf("deg(a,x1)=%d  deg(a,x2)=%d  deg(a,xj)=%d\n", da1, da2, daz);
    if (df1 + dg1 != da1 || df2 + dg2 != da2) return ended(out, QliftEnd::kDegreesDiffer);
    const int dax = df1 + dg1, day = df2 + dg2;

    std::array<int, kMaxLiftVars + 1> D{};  // D[i] = deg(A, x(i+1))
    for (int i = 0; i < j; ++i) D[i] = Dv[j - 1 - i];
    for (int i = 0; i < j; ++i) std::printf(" deg(A,x%d)=%d ", i, D[i]);
    std::printf("\n");

    std::array<std::uint64_t*, kMaxLiftVars + 1> T{};  // T[u]: powers of beta(u+3)
    for (int u = 0; u <= j - 4; ++u) T[u] = keep(array(D[u + 2] + 1));

    // Support groups: runs of terms with equal (x1, x2) part.
    const int w = field_width(j - 1);
    const int shift12 = (j - 3) * w;
    int* Sf = keep(arrayints((df1 + 1) * (df2 + 1)));
    int* Sg = keep(arrayints((dg1 + 1) * (dg2 + 1)));
    const int nGf = support_groups(fmon, nf, shift12, Sf);
    const int nGg = support_groups(gmon, ng, shift12, Sg);
    const int sfmax = largest(Sf, nGf), sgmax = largest(Sg, nGg);
    std::printf("QLIFT:  sfmax = %d  sgmax = %d\n", sfmax, sgmax);
    const int s = std::max(sfmax, sgmax);

    std::uint64_t* Rf = keep(array(nf));
    std::int64_t* Kf = keep(array<std::int64_t>(nf));
    std::uint64_t* Rg = keep(array(ng));
    std::int64_t* Kg = keep(array<std::int64_t>(ng));
    std::uint64_t* RA = keep(array(nA));
    std::int64_t* KA = keep(array<std::int64_t>(nA));

    // Evaluation points: accepted when every group's terms take distinct values.
    double t_prep = 0;
    for (int attempt = 1;; ++attempt) {
        std::printf(" QLIFT BETA \n");
        std::array<std::int64_t, kMaxLiftVars + 1> beta{};
        for (int u = 0; u <= j - 4; ++u) {
            std::int64_t b;
            do b = rand64s(p);
            while (b < 2);
            beta[u] = b;
            const int du = D[u + 2];
            T[u][0] = 1;
            if (du >= 1) T[u][1] = static_cast<std::uint64_t>(b);
            for (int e = 2; e <= du; ++e) T[u][e] = mulrec64(static_cast<std::uint64_t>(b), T[u][e - 1], rec);
        }
        std::printf("QLIFT:  n=%d\n", j - 3);
        for (int u = 0; u <= j - 4; ++u) std::printf(" beta[%d]=%lld\n", u + 3, static_cast<long long>(beta[u]));
        t_prep = realtime();
        std::printf(" QLIFT evalinit(f) \n");
        evalinit(fmon, nf, j - 1, 3, j - 1, T.data(), Rf, Kf, P);
        bool ok = ratios_distinct(Rf, Sf, nGf);
        if (!ok) {
            std::printf("  supp(f) evals not distinct\n");
        } else {
            evalinit(gmon, ng, j - 1, 3, j - 1, T.data(), Rg, Kg, P);
            ok = ratios_distinct(Rg, Sg, nGg);
            if (!ok) std::printf("  supp(g) evals not distinct\n");
        }
        if (ok) break;
        if (attempt == kAttempts) {
            std::printf("QLIFT  FAILED\n");
            return ended(out, QliftEnd::kPointsRejected);
        }
    }
    const double Initfg = realtime() - t_prep;

    // Move xj into the second field (order x1, xj, x2, ..., x(j-1)) and sort A.
    SORTTIME = realtime();
    {
        const int K = field_width(j);
        const int L = (j - 2) * K;
        const std::int64_t low = (std::int64_t{1} << (L + K)) - 1;
        const std::int64_t kmask = (std::int64_t{1} << K) - 1, lmask = (std::int64_t{1} << L) - 1;
        for (int i = 0; i < nA; ++i) {
            const std::int64_t a = Amon[i];
            Amon[i] = (a & ~low) | ((a & kmask) << L) | ((a >> K) & lmask);
        }
        parsort64s(Acoef, Amon, nA);  // splits into tasks itself
    }
    SORTTIME = realtime() - SORTTIME;
    std::printf(" QLIFT supp(f) & supp(g) are distinct\n");
    parinitpar(NumCores, Amon, nA, j, 4, j, T.data(), RA, KA, P);
    const double Init = realtime() - t_prep - SORTTIME;
    std::printf(" INITTIME=%10.3f\n", Init);
    std::printf(" SORTTIME=%10.3f\n", SORTTIME);

    // Image storage.
    const bool f_two = nf >= kTwoImagesForF;
    std::array<std::uint64_t*, kMaxCores> fC1{}, fC2{}, AC1{}, AC2{};
    std::array<std::int64_t*, kMaxCores> fM1{}, fM2{}, AM1{}, AM2{};
    std::uint64_t* fic = nullptr;
    std::int64_t* fim = nullptr;
    if (!f_two) {
        fic = keep(array(nf));
        fim = keep(array<std::int64_t>(nf));
    } else {
        for (int c = 0; c < NumCores; ++c) {
            fC1[c] = keep(array(nf));
            fC2[c] = keep(array(nf));
            fM1[c] = keep(array<std::int64_t>(nf));
            fM2[c] = keep(array<std::int64_t>(nf));
        }
    }
    std::uint64_t* gic = keep(array(ng));
    std::int64_t* gim = keep(array<std::int64_t>(ng));
    const int m = static_cast<int>(std::min<long long>(nA, static_cast<long long>(dax + 1) * (day + 1) * (daz + 1)));
    std::printf("QLIFT:  dax=%d  day=%d  daz=%d  m=%d\n", dax, day, daz, m);
    for (int c = 0; c < NumCores; ++c) {
        AC1[c] = keep(array(m));
        AC2[c] = keep(array(m));
        AM1[c] = keep(array<std::int64_t>(m));
        AM2[c] = keep(array<std::int64_t>(m));
    }
    SlotTable slots_f(day + 1, daz, dax), slots_g(day + 1, daz, dax);
    int** FNk = keep(arrayptrsints(s));
    int** GNk = keep(arrayptrsints(s));
    std::uint64_t*** Fck = keep(arrayofptrs<std::uint64_t*>(s));
    std::int64_t*** Fmk = keep(arrayofptrs<std::int64_t*>(s));
    std::uint64_t*** Gck = keep(arrayofptrs<std::uint64_t*>(s));
    std::int64_t*** Gmk = keep(arrayofptrs<std::int64_t*>(s));

    // The images, lifted one after another. dF and dG are the largest xj-degrees of the lifted
    // images: the top coefficient of a factor can vanish at one image, and the rows above that
    // image's own degree then read as empty.
    int dF = -1, dG = -1;
    double Eval = 0, Hen2 = 0;
    std::int64_t Apair = 0, fpair = 0;
    for (int i = 0; i < s; ++i) {
        std::printf("QLIFT: image %d of %d  : ", i + 1, s);
        const double t0 = realtime();
        const bool even = i % 2 == 0;
        if (even)
            Apair = parevalpar2(Acoef, KA, RA, nA, AC1.data(), AC2.data(), AM1.data(), AM2.data(), NumCores, P, m);
        const std::uint64_t* Aic = even ? AC1[0] : AC2[0];
        const std::int64_t* Aim = even ? AM1[0] : AM2[0];
        const int nAi = even ? pair_first(Apair) : pair_second(Apair);
        Eval += realtime() - t0;

        const std::uint64_t* fi_c = fic;
        const std::int64_t* fi_m = fim;
        int nfi;
        if (!f_two) {
            nfi = evalnext(fcoef, Kf, Rf, nf, fic, fim, P);
        } else {
            // The capacity of f's image arrays is nf: that is the bound of the diagnostics.
            if (even)
                fpair = parevalpar2(fcoef, Kf, Rf, nf, fC1.data(), fC2.data(), fM1.data(), fM2.data(), NumCores, P, nf);
            fi_c = even ? fC1[0] : fC2[0];
            fi_m = even ? fM1[0] : fM2[0];
            nfi = even ? pair_first(fpair) : pair_second(fpair);
        }
        const int ngi = evalnext(gcoef, Kg, Rg, ng, gic, gim, P);
        std::printf("QLIFT: #A=%d  #Ak=%d  #f=%d  #fk=%d  #g=%d  #gk=%d\n", nA, nAi, nf, nfi, ng, ngi);

        const double t1 = realtime();
        LiftedTrivar Fi, Gi;
        const int ok = HenselLift2(Aic, Aim, nAi, fi_c, fi_m, nfi, gic, gim, ngi, static_cast<std::uint64_t>(alpha), p,
                                   NumCores, slots_f, slots_g, Fi, Gi);
        Hen2 += realtime() - t1;
        if (!ok) {
            std::printf("HenselLift2 failed!\n");
            return ended(out, QliftEnd::kLiftingFailed);
        }
        // Rows 0 ... daz of every image (the slot tables' room); those above the image's own
        // degree have no terms.
        FNk[i] = keep(Fi.terms.release());
        GNk[i] = keep(Gi.terms.release());
        Fck[i] = keep(Fi.coef.release());
        Fmk[i] = keep(Fi.mons.release());
        Gck[i] = keep(Gi.coef.release());
        Gmk[i] = keep(Gi.mons.release());
        dF = std::max(dF, Fi.dy);
        dG = std::max(dG, Gi.dy);
    }

    // Solving: one transposed Vandermonde system per power of xj and per group.
    std::printf("SOLVE:  s = %d\n", s);
    const double tS = realtime();
    int* FN = keep(arrayints(dF + 1));
    std::uint64_t** FC = keep(array2(dF + 1, nf));
    std::int64_t** FM = keep(array2<std::int64_t>(dF + 1, nf));
    std::printf("\nF: system sizes = ");
    vecprint32s(Sf, nGf);
    const Groups fgroups{Sf, nGf, nf, Rf, fmon}, ggroups{Sg, nGg, ng, Rg, gmon};
    SolveWork work(fgroups);
    solve_rows(dF, fgroups, LiftedImages{FNk, Fck, Fmk}, work, shift12, w, FN, FC, FM, p);
    int* GN = keep(arrayints(dG + 1));
    std::uint64_t** GC = keep(array2(dG + 1, ng));
    std::int64_t** GM = keep(array2<std::int64_t>(dG + 1, ng));
    std::printf("\n\nG: system sizes = ");
    vecprint32s(Sg, nGg);
    std::printf("\n\n");
    work.release();  // f's workspace, before g's is allocated
    work = SolveWork(ggroups);
    solve_rows(dG, ggroups, LiftedImages{GNk, Gck, Gmk}, work, shift12, w, GN, GC, GM, p);
    const double tE = realtime();  // the release of g's workspace is not part of Solve
    work.release();
    std::printf("QLIFT:  solve memory freed\n");
    std::printf("FN = ");
    vecprint32s(FN, dF + 1);
    std::printf("\nGN = ");
    vecprint32s(GN, dG + 1);
    std::printf("\n");

    // Expansion into sparse polynomials in x1 ... xj.
    const double tH = realtime();
    LiftedFactors lifted;
    lifted.f = SparsePoly::with_room(total_terms(FN, dF));
    lifted.g = SparsePoly::with_room(total_terms(GN, dG));
    lifted.f.t = Expand(dF, j - 1, FN, FC, FM, lifted.f.coef.get(), lifted.f.mons.get());
    lifted.g.t = Expand(dG, j - 1, GN, GC, GM, lifted.g.coef.get(), lifted.g.mons.get());
    const double Horner = realtime() - tH;
    lifted.figures = QliftFigures{s, realtime() - t_start, Hen2, SORTTIME, Eval, tE - tS, Horner, Init, Initfg};
    const QliftFigures& F = lifted.figures;

    std::printf(
        "QLIFT(s=%d) Time=%9.3fs  Hen2=%8.3fs  Sort=%7.3f  Eval=%8.3f  Solve=%7.3f  Horner=%7.3f  Init=%7.3f  "
        "Initfg=%7.3f\n",
        F.s, F.time, F.hen2, F.sort, F.eval, F.solve, F.horner, F.init, F.initfg);
    if (out != nullptr) *out = std::move(lifted);
    return ended(out, QliftEnd::kDone);
}

}  // namespace

int QLIFT(int NumCores, std::uint64_t* Acoef, std::int64_t* Amon, int nA, std::uint64_t* fcoef,
          const std::int64_t* fmon, int nf, std::uint64_t* gcoef, const std::int64_t* gmon, int ng, int j,
          std::int64_t alpha, std::int64_t p, LiftedFactors* out) {
    if (NumCores < 1 || NumCores > kMaxCores || j < kMinLiftVars || j > kMaxLiftVars || p <= 2)
        return ended(out, QliftEnd::kBadArguments);
    int result;
    {
        Keep keep;
        result = qlift_body(keep, NumCores, Acoef, Amon, nA, fcoef, fmon, nf, gcoef, gmon, ng, j, alpha, p, out);
    }
    if (result == 2) std::printf("QLIFT: memory cleanup done\n");
    return result;
}

}  // namespace lift::inline LIFT_BUILD
