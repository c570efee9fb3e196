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

namespace lift {
inline namespace LIFT_BUILD {
namespace {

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

// The arrays stay on 4 KB pages. On 2 MB pages (MADV_HUGEPAGE) the first touch of the 300 MB
// of `liftseq 9 7 5000 5000` took 0.015 s when the system had just been given 2 MB pages back
// and 1.2-2.7 s when its free memory had lain unused for a few seconds, while on 4 KB pages it
// takes 0.10-0.13 s either way (15-core EPYC KVM guest, THP "madvise"); the scattered writes of
// the sort reach the runs of a few values of x1 at a time, which the TLB covers on 4 KB pages.
template <class W>
void RunTerms::Words<W>::allocate(std::int64_t n) {
    raw.reset(static_cast<W*>(lift::allocate(static_cast<std::size_t>(n) * sizeof(W) + 64)));
    const auto a = reinterpret_cast<std::uintptr_t>(raw.get());
    data = reinterpret_cast<W*>((a + 63) & ~std::uintptr_t{63});
}

// body(first, last) for the runs first ... last - 1 of every chunk, each chunk on a task.
template <class F>
void RunTerms::for_each_chunk(const F& body) {
    TaskGroup tg;
    for (int c = 0; c + 1 < chunks(); ++c) tg.spawn([&body, this, c] { body(chunk_first(c), chunk_first(c + 1)); });
    body(chunk_first(chunks() - 1), runs_);
    tg.wait();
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
    if (touch == FirstTouch::kByFiller) {
        unpadded_.reset(array<std::uint32_t>(std::max(runs_, 1)));
        std::copy(lengths.begin(), lengths.end(), unpadded_.get());
        return;
    }
    for_each_chunk([this, lengths](int first, int last) {
        touch_runs(first, last);
        pad_runs(lengths.data(), first, last);
    });
}

void RunTerms::write_padding() {
    if (!unpadded_) return;
    for_each_chunk([this](int first, int last) { pad_runs(unpadded_.get(), first, last); });
    unpadded_.reset();
}

// The first touch of the runs first ... last - 1: one word in every page. The terms
// themselves are written by whoever fills them.
void RunTerms::touch_runs(int first, int last) {
    const std::int64_t a = start_[first], b = start_[last];
    auto touch = [a, b](auto& words) {
        if (words.data == nullptr) return;
        constexpr std::int64_t kPage = 4096 / sizeof(*words.data);
        for (std::int64_t i = a; i < b; i += kPage) words.data[i] = 0;
    };
    touch(c32_), touch(r32_), touch(q32_), touch(c64_), touch(r64_), touch(q64_);
}

// The padding terms of the runs first ... last - 1 (lengths: as laid out), whose coefficients
// stay zero through every pass.
void RunTerms::pad_runs(const std::uint32_t* lengths, int first, int last) {
    auto pad = [&](auto& words) {
        if (words.data == nullptr) return;
        for (int q = first; q < last; ++q)
            for (std::int64_t i = start_[q] + lengths[q]; i < start_[q + 1]; ++i) words.data[i] = 0;
    };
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
