#include "lift/eval_engine.hpp"

#include "arith/residue.hpp"
#include "eval/monomial_eval.hpp"
#include "runtime/realtime.hpp"
#include "runtime/task.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>

namespace lift {
inline namespace LIFT_BUILD {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kHugeFrom = std::size_t{8} << 20;  // arrays from 8 MB on

// Appends the images of chunks 1 ... chunks-1 to the image of chunk 0, in C[0]/M[0]. When a
// chunk's first monomial equals the last one gathered so far, the run was cut by the border:
// the two partial sums are added (the sum stays even when it is zero). Returns the count.
int merge_chunk_images(std::uint64_t* const* C, std::int64_t* const* M, const int* counts, int chunks,
                       std::uint64_t p) {
    std::uint64_t* const cout = C[0];
    std::int64_t* const mout = M[0];
    int k = counts[0];
    for (int i = 1; i < chunks; ++i) {
        const std::uint64_t* ci = C[i];
        const std::int64_t* mi = M[i];
        const int n = counts[i];
        int from = 0;
        if (k > 0 && n > 0 && mi[0] == mout[k - 1]) {
            cout[k - 1] = add64s(cout[k - 1], ci[0], p);
            from = 1;
        }
        std::copy(ci + from, ci + n, cout + k);
        std::copy(mi + from, mi + n, mout + k);
        k += n - from;
    }
    return k;
}

}  // namespace

bool wide_quotients_stored(std::uint64_t p, PassCode code) noexcept {
    return wide_form(WideModulus(p, true), code) == WideForm::scalar;
}

template <class W>
void RunTerms::Words<W>::allocate(std::int64_t n) {
    const std::size_t bytes = static_cast<std::size_t>(n) * sizeof(W) + 64;
    if (bytes >= kHugeFrom) {
        // Large arrays on 2 MB pages where the system grants them: the scattered writes of the
        // sort of A reach thousands of runs at once, more than the TLB holds 4 KB pages of,
        // and a page fault comes once per 2 MB.
        const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        void* p = std::aligned_alloc(kHugePage, rounded);
        if (p == nullptr) out_of_memory(rounded);
        madvise(p, rounded, MADV_HUGEPAGE);  // advice only: without it the pages stay 4 KB
        raw.reset(static_cast<W*>(p));
        data = raw.get();
        return;
    }
    raw.reset(static_cast<W*>(lift::allocate(bytes)));
    const auto a = reinterpret_cast<std::uintptr_t>(raw.get());
    data = reinterpret_cast<W*>((a + 63) & ~std::uintptr_t{63});
}

void RunTerms::lay_out(std::span<const std::uint32_t> lengths, std::span<const std::int64_t> kept, std::uint64_t p,
                       int NumCores, PassCode code, FirstTouch touch) {
    *this = RunTerms();
    runs_ = static_cast<int>(lengths.size());
    p_ = p;
    code_ = code;
    narrow_ = p < (std::uint64_t{1} << 32);
    if (narrow_) {
        nm_ = NarrowModulus(static_cast<std::uint32_t>(p));
        div_ = Barrett64(p);
    } else {
        wm_ = WideModulus(p, true);
    }
    const std::int64_t lanes = narrow_ ? narrow_lanes(code) : 1;
    len_.reset(array<std::uint32_t>(std::max(runs_, 1)));
    start_.reset(array<std::int64_t>(runs_ + 1));
    kept_.reset(array<std::int64_t>(std::max(runs_, 1)));
    start_[0] = 0;
    for (int q = 0; q < runs_; ++q) {
        const std::int64_t padded = (lengths[q] + lanes - 1) / lanes * lanes;
        len_[q] = static_cast<std::uint32_t>(padded);
        start_[q + 1] = start_[q] + padded;
        kept_[q] = kept[q];
    }
    const std::int64_t n = start_[runs_];
    // Chunks of whole runs, each closing at the first run border past an equal share.
    const int nchunks = n < kEvalChunkMin || NumCores < 2 ? 1 : std::min({NumCores, kMaxEvalChunks, runs_});
    chunk_first_.assign(1, 0);
    for (int c = 1; c < nchunks; ++c) {
        const std::int64_t share = n * c / nchunks;
        const int q = static_cast<int>(std::lower_bound(start_.get(), start_.get() + runs_, share) - start_.get());
        chunk_first_.push_back(std::max(q, chunk_first_.back()));
    }
    chunk_first_.push_back(runs_);

    if (narrow_) {
        c32_.allocate(n);
        r32_.allocate(n);
        if (nm_.with_quotients()) q32_.allocate(n);
    } else {
        c64_.allocate(n);
        r64_.allocate(n);
        if (wide_quotients_stored(p, code)) q64_.allocate(n);
    }
    TaskGroup tg;
    for (int c = 0; c + 1 < chunks(); ++c)
        tg.spawn([this, c, lengths, touch] { touch_runs(lengths, chunk_first(c), chunk_first(c + 1), touch); });
    touch_runs(lengths, chunk_first(chunks() - 1), runs_, touch);
    tg.wait();
}

// The first touch of the runs first ... last - 1 (kHere: one word in every page), and the
// padding terms, whose coefficients stay zero through every pass. The terms themselves are
// written by whoever fills them.
void RunTerms::touch_runs(std::span<const std::uint32_t> lengths, int first, int last, FirstTouch how) {
    const std::int64_t a = start_[first], b = start_[last];
    auto touch = [a, b, how](auto& words) {
        if (words.data == nullptr || how != FirstTouch::kHere) return;
        constexpr std::int64_t kPage = 4096 / sizeof(*words.data);
        for (std::int64_t i = a; i < b; i += kPage) words.data[i] = 0;
    };
    auto pad = [&](auto& words) {
        if (words.data == nullptr) return;
        for (int q = first; q < last; ++q)
            for (std::int64_t i = start_[q] + lengths[q]; i < start_[q + 1]; ++i) words.data[i] = 0;
    };
    touch(c32_), touch(r32_), touch(q32_), touch(c64_), touch(r64_), touch(q64_);
    pad(c32_), pad(r32_), pad(q32_), pad(c64_), pad(r64_), pad(q64_);
}

RunTerms::Filler RunTerms::filler() noexcept {
    Filler f;
    f.narrow_ = narrow_;
    f.nm_ = nm_;
    f.wm_ = wm_;
    f.div_ = div_;
    f.c32_ = c32_.data, f.r32_ = r32_.data, f.q32_ = q32_.data;
    f.c64_ = c64_.data, f.r64_ = r64_.data, f.q64_ = q64_.data;
    return f;
}

void RunTerms::pass_runs(int images, std::uint64_t* sums, std::ptrdiff_t stride, int first, int last) {
    if (first >= last) return;
    const std::int64_t a = start_[first];
    if (narrow_)
        run_pass32(c32_.data + a, r32_.data + a, q32_.data ? q32_.data + a : nullptr, len_.get() + first, last - first,
                   images, nm_, sums + first, stride, code_);
    else
        run_pass64(c64_.data + a, r64_.data + a, q64_.data ? q64_.data + a : nullptr, len_.get() + first, last - first,
                   images, wm_, sums + first, stride, code_);
}

void RunTerms::pass(int images, std::uint64_t* sums, std::ptrdiff_t stride) {
    TaskGroup tg;
    const int last = chunks() - 1;
    for (int c = 0; c < last; ++c)
        tg.spawn([=, this] { pass_runs(images, sums, stride, chunk_first(c), chunk_first(c + 1)); });
    pass_runs(images, sums, stride, chunk_first(last), runs_);
    tg.wait();
}

BatchedImages::BatchedImages(RunTerms& terms, int total, int batch, double* seconds)
    : terms_(&terms),
      total_(total),
      batch_(std::clamp(batch, 1, kMaxPassImages)),
      seconds_(seconds),
      sums_(owned_array(std::max(1, std::min(batch_, std::max(total, 1)) * terms.runs()))),
      coef_(owned_array(std::max(1, terms.runs()))),
      mons_(owned_array<std::int64_t>(std::max(1, terms.runs()))) {}

SparseView BatchedImages::image(int i) {
    const double t0 = seconds_ ? realtime() : 0;
    const int R = terms_->runs();
    if (i >= first_ + made_) {
        first_ = i;
        made_ = std::min(batch_, total_ - i);
        terms_->pass(made_, sums_.get(), R);
    }
    const std::uint64_t* s = sums_.get() + static_cast<std::ptrdiff_t>(i - first_) * R;
    const std::int64_t* kept = terms_->kept().data();
    int k = 0;
    for (int q = 0; q < R; ++q) {
        if (s[q] != 0) {
            coef_[k] = s[q];
            mons_[k] = kept[q];
            ++k;
        }
    }
    if (seconds_) *seconds_ += realtime() - t0;
    const auto n = static_cast<std::size_t>(k);
    return SparseView{{coef_.get(), n}, {mons_.get(), n}};
}

int merge_disjoint_images(std::span<const SparseView> parts, std::uint64_t* coef, std::int64_t* mons) {
    std::vector<std::size_t> at(parts.size(), 0);
    int k = 0;
    for (;;) {
        std::size_t best = parts.size();
        for (std::size_t i = 0; i < parts.size(); ++i)
            if (at[i] < parts[i].mons.size() &&
                (best == parts.size() || parts[i].mons[at[i]] < parts[best].mons[at[best]]))
                best = i;
        if (best == parts.size()) return k;
        coef[k] = parts[best].coef[at[best]];
        mons[k] = parts[best].mons[at[best]];
        ++k;
        ++at[best];
    }
}

int parevalinit(const std::int64_t* mons, int count, int nv, int b, int c, const std::uint64_t* const* T,
                std::uint64_t* ratio, std::int64_t* kept, std::uint64_t p) {
    evalinit(mons, count, nv, b, c, T, ratio, kept, p);
    return 1;
}

std::int64_t parevalnext2(std::uint64_t* coef, const std::int64_t* kept, const std::uint64_t* ratio, int count,
                          std::uint64_t* c1, std::uint64_t* c2, std::int64_t* m1, std::int64_t* m2, std::uint64_t p,
                          int max) {
    return evalnext2(coef, kept, ratio, count, c1, c2, m1, m2, p, max);
}

int parinitpar(int NumCores, const std::int64_t* mons, int count, int nv, int b, int c, const std::uint64_t* const* T,
               std::uint64_t* ratio, std::int64_t* kept, std::uint64_t p) {
    const int chunks = eval_chunks(count, NumCores, kInitChunkMin);
    if (chunks == 1) {
        evalinit(mons, count, nv, b, c, T, ratio, kept, p);
        return 1;
    }
    const int chunk = count / chunks;
    TaskGroup tg;
    for (int i = 0; i + 1 < chunks; ++i) {
        const std::ptrdiff_t lo = static_cast<std::ptrdiff_t>(i) * chunk;
        tg.spawn([=] { parevalinit(mons + lo, chunk, nv, b, c, T, ratio + lo, kept + lo, p); });
    }
    const int lo = (chunks - 1) * chunk;
    parevalinit(mons + lo, count - lo, nv, b, c, T, ratio + lo, kept + lo, p);
    tg.wait();
    return 1;
}

std::int64_t parevalpar2(std::uint64_t* coef, const std::int64_t* kept, const std::uint64_t* ratio, int count,
                         std::uint64_t** C1, std::uint64_t** C2, std::int64_t** M1, std::int64_t** M2, int NumCores,
                         std::uint64_t p, int max) {
    const int chunks = std::min(eval_chunks(count, NumCores, kEvalChunkMin), kMaxEvalChunks);
    if (chunks == 1) return evalnext2(coef, kept, ratio, count, C1[0], C2[0], M1[0], M2[0], p, max);

    const int chunk = count / chunks;
    std::int64_t pairs[kMaxEvalChunks];
    TaskGroup tg;
    for (int i = 0; i + 1 < chunks; ++i) {
        const std::ptrdiff_t lo = static_cast<std::ptrdiff_t>(i) * chunk;
        tg.spawn([=, &pairs] {
            pairs[i] = parevalnext2(coef + lo, kept + lo, ratio + lo, chunk, C1[i], C2[i], M1[i], M2[i], p, max);
        });
    }
    const int last = chunks - 1;
    const int lo = last * chunk;
    pairs[last] =
        parevalnext2(coef + lo, kept + lo, ratio + lo, count - lo, C1[last], C2[last], M1[last], M2[last], p, max);
    tg.wait();

    int counts[kMaxEvalChunks];
    for (int i = 0; i < chunks; ++i) counts[i] = pair_first(pairs[i]);
    const int k1 = merge_chunk_images(C1, M1, counts, chunks, p);
    for (int i = 0; i < chunks; ++i) counts[i] = pair_second(pairs[i]);
    const int k2 = merge_chunk_images(C2, M2, counts, chunks, p);
    return make_pair_of_counts(k1, k2);
}

}  // namespace LIFT_BUILD
}  // namespace lift
