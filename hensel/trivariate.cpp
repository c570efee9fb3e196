#include "hensel/trivariate.hpp"

#include "arith/residue.hpp"
#include "base/random.hpp"
#include "dense/dense.hpp"
#include "dense/narrow_sums.hpp"
#include "fft/primitive.hpp"
#include "hensel/bivariate.hpp"
#include "hensel/images.hpp"
#include "hensel/newton.hpp"
#include "runtime/task.hpp"
#include "sparse/monomial.hpp"

#include <algorithm>
#include <vector>

namespace lift {
inline namespace LIFT_BUILD {

SlotTable::SlotTable(int slots, int dy, int dx)
    : slots_(slots), dy_(dy), dx_(dx), deg_(owned_array2<int>(slots, dy + 2)) {
    rows_.reserve(static_cast<std::size_t>(slots));
    for (int j = 0; j < slots; ++j) rows_.push_back(owned_array2(dy + 1, dx + 1));
}

namespace {

using u64 = std::uint64_t;

// Failed bivariate liftings that end the call.
constexpr int kFailureLimit = 3;
// Newton steps of a batch with this many products per power of y run as one task per power.
constexpr long long kNewtonTaskWork = 1 << 14;
// Conversions from Newton form with a last coefficient index this high or higher run as tasks.
constexpr int kConvertTaskDegree = 20;

// One factor: its slot table and the interpolation state.
struct Factor {
    const SlotTable& slots;
    int s = 0;    // index of the last non-zero Newton coefficient
    int dy = -1;  // y-degree: the largest over the slots consumed
};

// Newton tables, row k for the coefficient of y^k: k-th work row, degrees and pointers of
// the Newton coefficients c_0 ... c_n, for coefficients of x-degree up to dx.
struct NewtonScratch {
    int dx;
    Owned<u64*> work;
    Owned<int*> deg;
    Owned<u64**> ptr;

    NewtonScratch(int dz, int dy, int dx_)
        : dx(dx_),
          work(owned_array2(dy + 1, dx_ + 1)),
          deg(owned_array2<int>(dy + 1, dz + 1)),
          ptr(owned_array2<u64*>(dy + 1, dz + 1)) {}
};

// The images of one batch, one entry per batch slot t: the image of A, the dense images of
// f_alpha and g_alpha, the power table of the point, the bivariate lifting's workspace and
// transform rows, the term count and degrees, and how its lifting ended.
struct Batch {
    int size;
    Owned<u64*> Ac, fimg, gimg, powers, work;
    Owned<std::int64_t*> Am;
    Owned<int*> counts;
    int* nA;                          // terms of A's image
    int* df;                          // degree of f's image
    int* dg;                          // degree of g's image
    int* by_rows;                     // 1 when A's image is the rows of the lifting's workspace (ImageTable)
    Owned<u64*> kept;                 // the product sums' kept values
    std::vector<Lift1Result> lifted;  // how the bivariate lifting ended

    Batch(int B, int nA_, int fx, int gx, int dz, int dx, int dy, const ProductPlan& plan)
        : size(B),
          Ac(owned_array2(B, nA_)),
          fimg(owned_array2(B, fx + 1)),
          gimg(owned_array2(B, gx + 1)),
          powers(owned_array2(B, dz + 1)),
          work(owned_array2(B, static_cast<int>(hensel1_work_words(dx, dy)))),
          Am(owned_array2<std::int64_t>(B, nA_)),
          counts(owned_array2<int>(4, B)),
          nA(counts[0]),
          df(counts[1]),
          dg(counts[2]),
          by_rows(counts[3]),
          kept(owned_array2(B, static_cast<int>(plan.kept_words(dy)))),
          lifted(static_cast<std::size_t>(B)) {}
};

// The inputs of one call and A's degrees (dz, dy, dx) and those of f_alpha and g_alpha in x.
struct Inputs {
    SparseView A, f, g;
    u64 alpha;
    const Modulus& mod;
    std::int64_t p;  // mod.sp(), for the routines that take p as a word
    int dz, dy, dx, fx, gx;
};

// A dense enough A (p < 2^31) as a table for its images: row e holds the coefficients of z^e,
// cell y (dx + 1) + x the coefficient of x^x y^y times alpha^y, as packed residues. The image at
// a point zeta is then one combination of the rows by the powers of zeta, summed in vector lanes
// (narrow_combine_packed), straight into the rows of A(x, alpha y) the bivariate lifting takes
// (hensel_lift1_rows): (dz + 1) (dx + 1) (dy + 1) products per image instead of a walk over the
// terms, worth it from about a fifth of the cells (bench/hensel2_bench.cpp). Empty otherwise.
struct ImageTable {
    static constexpr long long kMaxWords = 1LL << 22;  // 32 MB
    int cells = 0;
    long long stride = 0;  // words per row
    Owned<u64> words;

    [[nodiscard]] bool empty() const noexcept { return cells == 0; }

    ImageTable(const Inputs& in) {
        const u64 P = in.mod.p();
        if (P >= kNarrowPrimeLimit || in.dx < 0 || in.dy < 0 || in.dz < 0) return;
        const long long c = static_cast<long long>(in.dx + 1) * (in.dy + 1);
        const long long rows = in.dz + 1;
        if (rows * c > 5LL * in.A.size() || rows * ((c + 1) / 2) > kMaxWords) return;
        cells = static_cast<int>(c);
        stride = (c + 1) / 2;
        words = owned_array(static_cast<int>(rows * stride));
        std::fill(words.get(), words.get() + rows * stride, u64{0});
        Owned<u64> apow = owned_array(in.dy + 1);
        vecpow64s(in.dy + 1, apow.get(), in.alpha, in.mod);
        const ModRecip rec = in.mod.rec();
        const auto* Ac = in.A.coef.data();
        const auto* Am = in.A.mons.data();
        for (int t = 0; t < in.A.size(); ++t) {
            const std::int64_t mon = Am[t];
            const auto x = static_cast<int>(mon >> (2 * kTriWidth)),
                       y = static_cast<int>((mon >> kTriWidth) & kTriMask);
            const long long cell = static_cast<long long>(y) * (in.dx + 1) + x;
            const u64 v = mulrec64(Ac[t], apow[y], rec);
            words[tri_z(mon) * stride + cell / 2] |= (cell & 1) != 0 ? v << 32 : v;
        }
    }

    // The rows of A(x, alpha y, zeta) into rows (cells words), with Z the powers of zeta.
    void image(const u64* Z, int dz, u64* rows, const Modulus& mod) const {
        narrow_combine_packed(Z, words.get(), stride, dz + 1, cells, rows, NarrowPrime(mod.p()));
    }
};

// Whether rows 0 ... dy of dx + 1 words have their degrees: a non-zero word in row dy and one in
// column dx.
bool rows_have_degrees(const u64* rows, int dx, int dy) {
    const long long m = dx + 1;
    if (top_degree(rows + dy * m, dx) < 0) return false;
    for (int j = 0; j <= dy; ++j)
        if (rows[j * m + dx] != 0) return true;
    return false;
}

// Entries above the y-degree of a freshly lifted slot were not written by the bivariate
// lifting; they stand for zero rows.
void clear_unused_rows(int* W, int dy) {
    for (int k = std::max(W[0], -1) + 2; k <= dy + 1; ++k) W[k] = -1;
}

// Copies the lifted image in slot `from` into slot `to` of one factor's table.
void move_slot(const SlotTable& S, int from, int to, int dy) {
    const int* src = S.deg(from);
    int* dst = S.deg(to);
    for (int k = 0; k <= dy + 1; ++k) dst[k] = src[k];
    for (int k = 0; k <= src[0]; ++k) polcopy64s(S.rows(from)[k], src[k + 1], S.rows(to)[k]);
}

// Points row k of the Newton tables at row k of slots 0 ... n.
void fill_newton_row(const Factor& X, int k, int n, const NewtonScratch& S) {
    u64** ptr = S.ptr[k];
    int* deg = S.deg[k];
    for (int j = 0; j <= n; ++j) {
        ptr[j] = X.slots.rows(j)[k];
        deg[j] = X.slots.deg(j)[k + 1];
    }
}

// Folds slots first ... last (all lifted) into the Newton interpolants of X: row k of slot j,
// the value of the coefficient of y^k at z_j, becomes the Newton coefficient
// c_j = (value - N(z_j)) * c[j], with c[j] the inverse of prod_{l<j} (z_j - z_l). Row k of a
// slot depends on row k of the slots before it only, so one task per power of y runs the
// steps of every slot in slot order (a task when it has at least kNewtonTaskWork products).
// Rows above every degree seen stay zero rows and are skipped. X.s and X.dy are not changed.
void newton_fold(const Factor& X, int first, int last, const u64* z, const u64* c, const NewtonScratch& S,
                 const Modulus& mod, TaskGroup& tg) {
    int rows = X.dy;
    for (int j = first; j <= last; ++j) rows = std::max(rows, X.slots.deg(j)[0]);
    const int from = std::max(first, 1);
    if (from > last || rows < 0) return;
    const long long work = static_cast<long long>(last - from + 1) * last * (S.dx + 1);
    for (int k = 0; k <= rows; ++k) {
        auto fold_row = [&X, &S, &mod, k, from, last, z, c] {
            u64** ptr = S.ptr[k];
            int* deg = S.deg[k];
            for (int j = 0; j < from; ++j) {
                ptr[j] = X.slots.rows(j)[k];
                deg[j] = X.slots.deg(j)[k + 1];
            }
            for (int j = from; j <= last; ++j) {
                int* Dj = X.slots.deg(j);
                u64* target = X.slots.rows(j)[k];
                Dj[k + 1] = parpolnewton2eval64s({j - 1, deg, ptr, z}, z[j], S.work[k], target, c[j], Dj[k + 1], mod);
                ptr[j] = target;
                deg[j] = Dj[k + 1];
            }
        };
        if (work >= kNewtonTaskWork)
            tg.spawn(fold_row);
        else
            fold_row();
    }
    tg.wait();
}

// Whether slot j of X holds a non-zero Newton coefficient in rows 0 ... dy.
bool nonzero_slot(const Factor& X, int j, int dy) {
    const int* D = X.slots.deg(j);
    for (int k = 0; k <= dy; ++k)
        if (D[k + 1] >= 0) return true;
    return false;
}

// Converts every interpolant of X from the Newton form on z_0 ... z_s to powers of z, in
// place in slots 0 ... s, and stores the new degrees in the slots' degree arrays.
void to_standard(const Factor& X, const u64* z, int B, const NewtonScratch& S, const Modulus& mod, TaskGroup& tg) {
    const int n = X.s;
    if (n >= kConvertTaskDegree) {
        int pending = 0;
        for (int k = 0; k <= X.dy; ++k) {
            fill_newton_row(X, k, n, S);
            tg.spawn([=, &S, &mod] { newton2standard64s(n, S.deg[k], S.ptr[k], z, mod); });
            if (++pending == B || k == X.dy) {
                tg.wait();
                pending = 0;
            }
        }
    } else {
        for (int k = 0; k <= X.dy; ++k) {
            fill_newton_row(X, k, n, S);
            newton2standard64s(n, S.deg[k], S.ptr[k], z, mod);
        }
    }
    for (int k = 0; k <= X.dy; ++k)
        for (int j = 0; j <= n; ++j) X.slots.deg(j)[k + 1] = S.deg[k][j];
}

// The coefficient of y^k of X, k = 0 ... dy (at least X.dy), as terms with monomials
// (z-degree << 31) | x-degree in increasing order, zero coefficients left out; rows above
// X.dy are empty.
LiftedTrivar lifted_factor(const Factor& X, int dy) {
    LiftedTrivar out;
    out.dy = X.dy;
    out.terms = owned_array<int>(dy + 1);
    int widest = 0;
    for (int k = 0; k <= dy; ++k) {
        int n = 0;
        for (int j = 0; k <= X.dy && j <= X.s; ++j) {
            const u64* row = X.slots.rows(j)[k];
            for (int e = 0; e <= X.slots.deg(j)[k + 1]; ++e) n += row[e] != 0;
        }
        out.terms[k] = n;
        widest = std::max(widest, n);
    }
    out.coef = owned_array2(dy + 1, widest);
    out.mons = owned_array2<std::int64_t>(dy + 1, widest);
    for (int k = 0; k <= X.dy; ++k) {
        u64* co = out.coef[k];
        std::int64_t* mo = out.mons[k];
        int n = 0;
        for (int j = 0; j <= X.s; ++j) {
            const u64* row = X.slots.rows(j)[k];
            for (int e = 0; e <= X.slots.deg(j)[k + 1]; ++e) {
                if (row[e] == 0) continue;
                co[n] = row[e];
                mo[n] = pack2(j, e);
                ++n;
            }
        }
    }
    return out;
}

// The state of one call: the points, the slots consumed and waiting, the failures, and the
// two interpolants; the events of the call go to `events` (when not null).
class Lift2 {
public:
    Lift2(const Inputs& in, int B, RandomStream& stream, SlotTable& Sf, SlotTable& Sg, LiftEvents* events)
        : in_(in),
          B_(B),
          stream_(stream),
          rec_(in.mod.rec()),
          z_(owned_array(in.dz + 1)),
          cfac_(owned_array(in.dz + 1)),
          newton_(in.dz, in.dy, in.dx),
          plan_(ProductPlan::choose(in.dx, in.dy, in.mod)),
          table_(in),
          batch_(B, in.A.size(), in.fx, in.gx, in.dz, in.dx, in.dy, plan_),
          F_{Sf},
          G_{Sg},
          events_(events) {}

    // Both interpolants are complete (a free of z needs slot 0 only), or the failures reached
    // their limit.
    [[nodiscard]] bool finished() const noexcept {
        return (i_ > 0 && F_.s + G_.s >= in_.dz) || failures_ >= kFailureLimit;
    }
    [[nodiscard]] bool failed() const noexcept { return failures_ >= kFailureLimit; }
    [[nodiscard]] bool slot_waiting() const noexcept { return waiting_ > 0; }

    void consume_waiting();
    // Draws, evaluates and lifts the next batch of images and keeps the ones that lifted.
    // Returns false, after its event, when no batch can be made; end() says why.
    bool lift_batch();
    [[nodiscard]] Lift2End end() const noexcept { return end_; }

    void to_standard_form() {
        to_standard(F_, z_.get(), B_, newton_, in_.mod, tg_);
        to_standard(G_, z_.get(), B_, newton_, in_.mod, tg_);
    }
    [[nodiscard]] LiftedTrivar lifted_f() const { return lifted_factor(F_, F_.slots.max_dy()); }
    [[nodiscard]] LiftedTrivar lifted_g() const { return lifted_factor(G_, G_.slots.max_dy()); }

private:
    int batch_size();
    void draw_points(int m);
    void evaluate_images(int m);
    void lift_images(int m);
    void drop_failed_images(int m);

    const Inputs in_;
    const int B_;
    RandomStream& stream_;  // the points' draws
    const ModRecip rec_;
    Owned<u64> z_;     // the points, z_0 ... z_(i + waiting - 1) in use
    Owned<u64> cfac_;  // per slot, the inverse of prod_{l<j} (z_j - z_l)
    NewtonScratch newton_;
    ProductPlan plan_;
    ImageTable table_;
    Batch batch_;
    Factor F_, G_;
    int i_ = 0;        // slots consumed
    int waiting_ = 0;  // lifted slots i ... i + waiting - 1 not yet consumed
    int failures_ = 0;
    u64 failed_points_[kFailureLimit] = {};
    LiftEvents* events_;
    Lift2End end_ = Lift2End::kLifted;
    TaskGroup tg_;
};

// Folds the waiting slots into both interpolants (slot 0 is the first Newton coefficient as it
// stands), then consumes them in slot order as long as the interpolation is incomplete: the
// slots past the one that completes it are ignored, as if never folded in.
void Lift2::consume_waiting() {
    const int first = i_, last = i_ + waiting_ - 1;
    const u64 P = in_.mod.p();
    for (int j = std::max(first, 1); j <= last; ++j) {
        u64 q = 1;
        for (int l = 0; l < j; ++l) q = mulrec64(q, sub64s(z_[j], z_[l], P), rec_);
        cfac_[j] = static_cast<u64>(modinv64s(static_cast<std::int64_t>(q), in_.p));
    }
    newton_fold(F_, first, last, z_.get(), cfac_.get(), newton_, in_.mod, tg_);
    newton_fold(G_, first, last, z_.get(), cfac_.get(), newton_, in_.mod, tg_);
    for (int j = first; j <= last; ++j) {
        for (Factor* X : {&F_, &G_}) {
            X->dy = std::max(X->dy, X->slots.deg(j)[0]);
            if (j > 0 && nonzero_slot(*X, j, X->dy)) X->s = j;
        }
        --waiting_;
        ++i_;
        if (F_.s + G_.s >= in_.dz) break;
    }
}

// No more images than the interpolation can still use, at least one, no more than the slots
// left and than the points left; 0, with end_ and its event, when there is no slot or no point.
int Lift2::batch_size() {
    int m = std::min((in_.dz - F_.s - G_.s + 1) / 2, B_);
    m = std::min(std::max(m, 1), in_.dz + 1 - i_);
    if (m < 1) {
        // Every slot holds an image and the degrees found still fall short of dz: A is not
        // f_alpha * g_alpha lifted.
        end_ = Lift2End::kInterpolationIncomplete;
        if (events_ != nullptr) events_->hensel2_interpolation_incomplete(in_.dz + 1);
        return 0;
    }
    // Points are non-zero, pairwise distinct and never a failed one: for a small p the
    // residues can run out before the interpolation completes.
    const u64 free_points = static_cast<u64>(in_.p) - 1 - static_cast<u64>(i_ + failures_);
    if (free_points == 0) {
        end_ = Lift2End::kNoPointLeft;
        if (events_ != nullptr) events_->hensel2_no_point_left(i_ + 1);
        return 0;
    }
    return static_cast<u64>(m) > free_points ? static_cast<int>(free_points) : m;
}

// Points for slots i ... i + m - 1, drawn from stream_ in slot order by this task alone: non-zero, distinct from
// the points before them and from the points of the images that failed.
void Lift2::draw_points(int m) {
    u64* z = z_.get();
    for (int n = i_; n < i_ + m; ++n) {
        for (;;) {
            const auto v = static_cast<u64>(stream_.below(in_.p));
            if (v != 0 && std::find(z, z + n, v) == z + n &&
                std::find(failed_points_, failed_points_ + failures_, v) == failed_points_ + failures_) {
                z[n] = v;
                break;
            }
        }
    }
}

// The images of A, f_alpha and g_alpha at the batch's points, one task per image: A's from the
// table straight into the lifting's rows when there is one and the image keeps A's degrees in x
// and y, otherwise by its terms.
void Lift2::evaluate_images(int m) {
    Batch& b = batch_;
    const Inputs& in = in_;
    const ImageTable& table = table_;
    for (int t = 0; t < m; ++t) {
        const u64 zeta = z_[i_ + t];
        tg_.spawn([&b, &in, &table, t, zeta] {
            vecpow64s(in.dz + 1, b.powers[t], zeta, in.mod);
            b.by_rows[t] = 0;
            if (!table.empty()) {
                u64* rows = hensel1_rows(b.work[t], in.dx, in.dy);
                table.image(b.powers[t], in.dz, rows, in.mod);
                b.by_rows[t] = rows_have_degrees(rows, in.dx, in.dy) ? 1 : 0;
            }
            if (b.by_rows[t] == 0) b.nA[t] = poltrivar3eval64s(in.A, b.powers[t], b.Ac[t], b.Am[t], in.mod);
            b.df[t] = polbivareval64s(in.f, b.powers[t], b.fimg[t], in.fx, in.mod);
            b.dg[t] = polbivareval64s(in.g, b.powers[t], b.gimg[t], in.gx, in.mod);
        });
    }
    tg_.wait();
}

// The bivariate lifting of batch slot t into slot i + t, one task per image, each writing only
// its own slot's result. A batch of fewer images than NumCores (the last of a call) lets each
// lifting split its steps into tasks.
void Lift2::lift_images(int m) {
    Batch& b = batch_;
    const Inputs& in = in_;
    const ProductPlan& plan = plan_;
    const int tasks = std::max(B_ / m, 1);
    for (int t = 0; t < m; ++t) {
        const BivarRows F = F_.slots.slot(i_ + t);
        const BivarRows G = G_.slots.slot(i_ + t);
        tg_.spawn([&b, &in, &plan, t, F, G, tasks] {
            const Lift1Work work{b.work[t], b.kept[t], tasks};
            const DenseRow f0{b.fimg[t], b.df[t]}, g0{b.gimg[t], b.dg[t]};
            Lift1Result& lifted = b.lifted[static_cast<std::size_t>(t)];
            if (b.by_rows[t] != 0) {
                lifted = hensel_lift1_rows({{}, {}, f0, g0, in.alpha, in.mod}, in.dx, in.dy, F, G, plan, work);
            } else {
                const auto nA = static_cast<std::size_t>(b.nA[t]);
                lifted = hensel_lift1({{b.Ac[t], nA}, {b.Am[t], nA}, f0, g0, in.alpha, in.mod}, F, G, plan, work);
            }
        });
    }
    tg_.wait();
}

// Keeps the lifted images in consecutive slots from i on. A failed image is dropped, its
// failure reported (in slot order), and its point is never drawn again: the next batch draws a
// fresh point for its slot.
void Lift2::drop_failed_images(int m) {
    int next = i_;
    for (int t = 0; t < m; ++t) {
        const int j = i_ + t;
        const Lift1Result& lifted = batch_.lifted[static_cast<std::size_t>(t)];
        if (!lifted.lifted()) {
            if (events_ != nullptr) report_lift1(lifted, *events_);
            if (failures_ < kFailureLimit) failed_points_[failures_] = z_[j];
            ++failures_;
            continue;
        }
        clear_unused_rows(F_.slots.deg(j), in_.dy);
        clear_unused_rows(G_.slots.deg(j), in_.dy);
        if (next != j) {
            move_slot(F_.slots, j, next, in_.dy);
            move_slot(G_.slots, j, next, in_.dy);
            z_[next] = z_[j];
        }
        ++next;
    }
    failures_ = std::min(failures_, kFailureLimit);
    waiting_ = next - i_;
}

bool Lift2::lift_batch() {
    const int m = batch_size();
    if (m < 1) return false;
    draw_points(m);
    evaluate_images(m);
    lift_images(m);
    drop_failed_images(m);
    return true;
}

// The primitive element of p, when p admits HenselLift1's transform length for A's x-degree dx
// and the element is not built in: the event of the choice of the product plan.
void report_primitive_element(int dx, const Modulus& mod, LiftEvents* events) {
    if (events == nullptr || !admits_hensel1_length(dx, mod)) return;
    const std::int64_t p = mod.sp();
    if (const PrimitiveElement e = getprimelem64s(mod); e.searched) events->primitive_element(p, e.g);
}

}  // namespace

Lift2End HenselLift2(const Lift2Input& in, RandomStream& stream, SlotTable& Sf, SlotTable& Sg, LiftedTrivar& F,
                     LiftedTrivar& G, LiftEvents* events) {
    int deg[3];
    polnsparsevecdeg64s(in.A.mons.data(), in.A.size(), 3, deg);
    const int dz = deg[0], dy = deg[1], dx = deg[2];
    polnsparsevecdeg64s(in.f_alpha.mons.data(), in.f_alpha.size(), 2, deg);
    const int fx = deg[1];
    polnsparsevecdeg64s(in.g_alpha.mons.data(), in.g_alpha.size(), 2, deg);
    const int gx = deg[1];
    if (!Sf.fits(dz, dy, dx) || !Sg.fits(dz, dy, dx)) {
        if (events != nullptr) events->hensel2_slot_tables_too_small(dx, dy, dz);
        return Lift2End::kSlotTablesTooSmall;
    }

    report_primitive_element(dx, in.mod, events);
    Lift2 L(Inputs{in.A, in.f_alpha, in.g_alpha, in.alpha, in.mod, in.mod.sp(), dz, dy, dx, fx, gx},
            in.NumCores < 1 ? 1 : in.NumCores, stream, Sf, Sg, events);
    while (!L.finished()) {
        if (L.slot_waiting())
            L.consume_waiting();
        else if (!L.lift_batch())
            return L.end();
    }
    if (L.failed()) {
        if (events != nullptr) events->hensel2_failure_limit(kFailureLimit);
        return Lift2End::kFailureLimit;
    }
    L.to_standard_form();
    F = L.lifted_f();
    G = L.lifted_g();
    return Lift2End::kLifted;
}

}  // namespace LIFT_BUILD
}  // namespace lift
