#include "hensel/trivariate.hpp"

#include "fft/ntt.hpp"
#include "fft/primitive.hpp"
#include "hensel/bivariate.hpp"
#include "hensel/newton.hpp"
#include "poly/alloc.hpp"
#include "poly/dense.hpp"
#include "poly/monomial.hpp"
#include "poly/random.hpp"
#include "poly/residue.hpp"
#include "runtime/task.hpp"

#include <algorithm>
#include <cstdio>

namespace lift::inline LIFT_BUILD {
namespace {

// Failed bivariate liftings that end the call.
constexpr int kFailureLimit = 3;
// Newton steps on slots above this one run as one task per power of y.
constexpr int kNewtonTaskSlot = 10;
// Conversions from Newton form with a last coefficient index this high or higher run as tasks.
constexpr int kConvertTaskDegree = 20;

// One factor: the caller's slot tables and the interpolation state.
struct Factor {
    int** W;             // W[j]: degree array of slot j (entry 0 the y-degree, entry k + 1 row k's)
    std::uint64_t*** P;  // P[j][k]: row k of slot j, dense in x
    int s = 0;           // index of the last non-zero Newton coefficient
    int dy = -1;         // y-degree: the largest over the slots consumed
};

// Newton tables, row k for the coefficient of y^k: k-th work row, degrees and pointers of
// the Newton coefficients c_0 ... c_n.
struct NewtonScratch {
    std::uint64_t** work;
    int** deg;
    std::uint64_t*** ptr;
};

// A point for slot n: non-zero, distinct from z_0 ... z_(n-1) and from the points of the
// images that failed.
std::uint64_t draw_point(std::int64_t p, const std::uint64_t* z, int n, const std::uint64_t* failed, int nfailed) {
    for (;;) {
        const auto v = static_cast<std::uint64_t>(rand64s(p));
        if (v != 0 && std::find(z, z + n, v) == z + n && std::find(failed, failed + nfailed, v) == failed + nfailed)
            return v;
    }
}

// Entries above the y-degree of a freshly lifted slot were not written by the bivariate
// lifting; they stand for zero rows.
void clear_unused_rows(int* W, int dy) {
    for (int k = std::max(W[0], -1) + 2; k <= dy + 1; ++k) W[k] = -1;
}

// Copies the lifted image in slot `from` into slot `to` of one factor's tables.
void move_slot(const Factor& X, int from, int to, int dy) {
    const int* src = X.W[from];
    int* dst = X.W[to];
    for (int k = 0; k <= dy + 1; ++k) dst[k] = src[k];
    for (int k = 0; k <= src[0]; ++k) polcopy64s(X.P[from][k], src[k + 1], X.P[to][k]);
}

// Points row k of the Newton tables at row k of slots 0 ... n.
void fill_newton_row(const Factor& X, int k, int n, const NewtonScratch& S) {
    std::uint64_t** ptr = S.ptr[k];
    int* deg = S.deg[k];
    for (int j = 0; j <= n; ++j) {
        ptr[j] = X.P[j][k];
        deg[j] = X.W[j][k + 1];
    }
}

// Folds slot i (i >= 1) into the Newton interpolants of X: row k of slot i, the value of the
// coefficient of y^k at z_i, becomes the Newton coefficient c_i = (value - N(z_i)) * c, with
// c the inverse of prod_{j<i} (z_i - z_j). Updates X.s.
void newton_step(Factor& X, int i, const std::uint64_t* z, std::uint64_t c, const NewtonScratch& S, std::int64_t p,
                 TaskGroup& tg) {
    int* Di = X.W[i];
    X.dy = std::max(X.dy, Di[0]);
    if (X.dy < 0) return;
    const std::uint64_t zi = z[i];
    // One Newton update per power of y: tasks on the later slots, inline on the first ones.
    for (int k = 0; k <= X.dy; ++k) {
        fill_newton_row(X, k, i - 1, S);
        auto update = [=] {
            Di[k + 1] = parpolnewton2eval64s(i - 1, S.deg[k], S.ptr[k], z, zi, S.work[k], X.P[i][k], c, Di[k + 1], p);
        };
        if (i > kNewtonTaskSlot)
            tg.spawn(update);
        else
            update();
    }
    tg.wait();
    for (int k = 0; k <= X.dy; ++k) {
        if (Di[k + 1] >= 0) {
            X.s = i;
            break;
        }
    }
}

// Converts every interpolant of X from the Newton form on z_0 ... z_s to powers of z, in
// place in slots 0 ... s, and stores the new degrees in the slots' degree arrays.
void to_standard(const Factor& X, const std::uint64_t* z, int B, const NewtonScratch& S, std::int64_t p,
                 TaskGroup& tg) {
    const int n = X.s;
    if (n >= kConvertTaskDegree) {
        int pending = 0;
        for (int k = 0; k <= X.dy; ++k) {
            fill_newton_row(X, k, n, S);
            tg.spawn([=] { parnewton2standard64s(n, S.deg[k], S.ptr[k], z, p); });
            if (++pending == B || k == X.dy) {
                tg.wait();
                pending = 0;
            }
        }
    } else {
        for (int k = 0; k <= X.dy; ++k) {
            fill_newton_row(X, k, n, S);
            newton2standard64s(n, S.deg[k], S.ptr[k], z, p);
        }
    }
    for (int k = 0; k <= X.dy; ++k)
        for (int j = 0; j <= n; ++j) X.W[j][k + 1] = S.deg[k][j];
}

// Writes the coefficient of y^k of X, k = 0 ... X.dy, as N[k] terms (C[k], M[k]) with
// monomials (z-degree << 31) | x-degree in increasing order, zero coefficients left out.
void write_rows(const Factor& X, int* N, std::uint64_t** C, std::int64_t** M) {
    for (int k = 0; k <= X.dy; ++k) {
        std::uint64_t* co = C[k];
        std::int64_t* mo = M[k];
        int n = 0;
        for (int j = 0; j <= X.s; ++j) {
            const std::uint64_t* row = X.P[j][k];
            const int d = X.W[j][k + 1];
            for (int e = 0; e <= d; ++e) {
                if (row[e] == 0) continue;
                co[n] = row[e];
                mo[n] = pack2(j, e);
                ++n;
            }
        }
        N[k] = n;
    }
}

}  // namespace

int HenselLift2(const std::uint64_t* Ac, const std::int64_t* Am, int nA, const std::uint64_t* fc,
                const std::int64_t* fm, int nf, const std::uint64_t* gc, const std::int64_t* gm, int ng,
                std::uint64_t alpha, std::int64_t p, int NumCores, int** Wf, std::uint64_t*** Pf, int** Wg,
                std::uint64_t*** Pg, int* dF, int* FN, std::uint64_t** Fc, std::int64_t** Fm, int* dG, int* GN,
                std::uint64_t** Gc, std::int64_t** Gm) {
    const auto P = static_cast<std::uint64_t>(p);
    const int B = NumCores < 1 ? 1 : NumCores;
    const ModRecip rec = recip1(P);

    int deg[3];
    polnsparsevecdeg64s(Am, nA, 3, deg);
    const int dz = deg[0], dy = deg[1], dx = deg[2];
    polnsparsevecdeg64s(fm, nf, 2, deg);
    const int fx = deg[1];
    polnsparsevecdeg64s(gm, ng, 2, deg);
    const int gx = deg[1];

    // Workspace, allocated once: the points, one evaluation and lifting slot per batch entry,
    // and the Newton tables.
    auto z = owned_array(dz + 1);
    auto Aic = owned_array2(B, nA);
    auto Aim = owned_array2<std::int64_t>(B, nA);
    auto fimg = owned_array2(B, fx + 1);
    auto gimg = owned_array2(B, gx + 1);
    auto powers = owned_array2(B, dz + 1);
    auto lift_work = owned_array2(B, hensel1_work_words(dx, dy));
    auto counts = owned_array2<int>(4, B);
    int* const nAi = counts[0];     // terms of A's image
    int* const dfi = counts[1];     // degree of f's image
    int* const dgi = counts[2];     // degree of g's image
    int* const lifted = counts[3];  // result of the bivariate lifting
    auto newton_work = owned_array2(dy + 1, dx + 1);
    auto newton_deg = owned_array2<int>(dy + 1, dz + 1);
    auto newton_ptr = owned_array2<std::uint64_t*>(dy + 1, dz + 1);
    const NewtonScratch S{newton_work.get(), newton_deg.get(), newton_ptr.get()};

    // Transform length of the bivariate liftings: the least power of two above dx, when it
    // divides p - 1; 0 (classical products) otherwise.
    int H = 1;
    while (H <= dx) H <<= 1;
    if ((P - 1) % static_cast<std::uint64_t>(H) != 0) H = 0;
    Owned<std::uint64_t> T, Tinv;
    Owned<std::uint64_t*> Fhat, Ghat;
    if (H >= 1) {
        const std::uint64_t omega = getomega64s(p, H);
        const auto omega_inv = static_cast<std::uint64_t>(modinv64s(static_cast<std::int64_t>(omega), p));
        T = owned_array(H);
        Tinv = owned_array(H);
        MakeW64(H, omega, T.get(), p);
        MakeW64(H, omega_inv, Tinv.get(), p);
        Fhat = owned_array2(B * H, dy + 1);
        Ghat = owned_array2(B * H, dy + 1);
    }

    Factor F{Wf, Pf};
    Factor G{Wg, Pg};
    int i = 0;  // slots consumed
    int r = 0;  // lifted slots i ... i + r - 1 waiting to be consumed
    int failures = 0;
    std::uint64_t failed_points[kFailureLimit];
    TaskGroup tg;

    // A free of z needs one image: the loop runs until slot 0 is consumed.
    while ((i == 0 || F.s + G.s < dz) && failures < kFailureLimit) {
        if (r > 0) {
            if (i > 0) {
                std::uint64_t q = 1;
                for (int j = 0; j < i; ++j) q = mulrec64(q, sub64s(z[i], z[j], P), rec);
                const auto c = static_cast<std::uint64_t>(modinv64s(static_cast<std::int64_t>(q), p));
                newton_step(F, i, z.get(), c, S, p, tg);
                newton_step(G, i, z.get(), c, S, p, tg);
            } else {
                // Slot 0 is the first Newton coefficient as it stands.
                F.dy = F.W[0][0];
                G.dy = G.W[0][0];
            }
            --r;
            ++i;
            continue;
        }

        // A batch: no more images than the interpolation can still use, at least one, and no
        // more than the slots left.
        int m = std::min((dz - F.s - G.s + 1) / 2, B);
        m = std::min(std::max(m, 1), dz + 1 - i);
        if (m < 1) {
            // Every slot holds an image and the degrees found still fall short of dz: A is not
            // f_alpha * g_alpha lifted.
            std::printf("Hensel2: interpolation incomplete after %d images.\n", dz + 1);
            return 0;
        }
        // Points are non-zero, pairwise distinct and never a failed one: for a small p the
        // residues can run out before the interpolation completes.
        const std::uint64_t free_points = P - 1 - static_cast<std::uint64_t>(i + std::min(failures, kFailureLimit));
        if (free_points == 0) {
            std::printf("Hensel2: no point of Z_p left for image %d.\n", i + 1);
            return 0;
        }
        if (static_cast<std::uint64_t>(m) > free_points) m = static_cast<int>(free_points);
        for (int t = 0; t < m; ++t) {
            const std::uint64_t zeta = draw_point(p, z.get(), i + t, failed_points, std::min(failures, kFailureLimit));
            z[i + t] = zeta;
            tg.spawn([&, t, zeta] {
                parevalakf0g0(t, zeta, dz, powers[t], Ac, Am, nA, Aic[t], Aim[t], nAi, fc, fm, nf, fimg[t], fx, dfi, gc,
                              gm, ng, gimg[t], gx, dgi, p);
            });
        }
        tg.wait();
        for (int t = 0; t < m; ++t) {
            const int j = i + t;
            std::uint64_t** fh = H ? Fhat.get() + t * H : nullptr;
            std::uint64_t** gh = H ? Ghat.get() + t * H : nullptr;
            tg.spawn([&, t, j, fh, gh] {
                lifted[t] = HenselLift1(Aic[t], Aim[t], nAi[t], fimg[t], dfi[t], gimg[t], dgi[t], alpha, p,
                                        lift_work[t], Pf[j], Wf[j], Pg[j], Wg[j], fh, gh, T.get(), Tinv.get(), H);
            });
        }
        tg.wait();

        // Keep the lifted images in consecutive slots from i on; a failed slot is dropped and
        // its point is never drawn again.
        int next = i;
        for (int t = 0; t < m; ++t) {
            const int j = i + t;
            if (lifted[t] == 0) {
                if (failures < kFailureLimit) failed_points[failures] = z[j];
                ++failures;
                continue;
            }
            clear_unused_rows(Wf[j], dy);
            clear_unused_rows(Wg[j], dy);
            if (next != j) {
                move_slot(F, j, next, dy);
                move_slot(G, j, next, dy);
                z[next] = z[j];
            }
            ++next;
        }
        r = next - i;
    }

    if (failures >= kFailureLimit) {
        std::printf("Hensel2: Hensel 1 failed %d times.\n", kFailureLimit);
        return 0;
    }

    *dF = F.dy;
    *dG = G.dy;
    to_standard(F, z.get(), B, S, p, tg);
    to_standard(G, z.get(), B, S, p, tg);
    write_rows(F, FN, Fc, Fm);
    write_rows(G, GN, Gc, Gm);
    return 1;
}

}  // namespace lift::inline LIFT_BUILD
