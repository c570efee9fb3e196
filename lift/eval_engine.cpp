#include "lift/eval_engine.hpp"

#include "runtime/realtime.hpp"
#include "runtime/task.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace lift {
inline namespace LIFT_BUILD {
bool wide_quotients_stored(std::uint64_t p, PassCode code) noexcept {
    return wide_form(WideModulus(p, true), code) == WideForm::scalar;
}

bool narrow_quotients_stored(std::uint64_t p, PassCode code) noexcept {
    return p < (std::uint64_t{1} << 31) && code == PassCode::portable;
}

// The arrays stay on 4 KB pages. On 2 MB pages (MADV_HUGEPAGE) the first touch of the 300 MB
// of `liftseq 9 7 5000 5000` took 0.015 s when the system had just been given 2 MB pages back
// and 1.2-2.7 s when its free memory had lain unused for a few seconds, while on 4 KB pages it
// takes 0.10-0.13 s either way (15-core EPYC KVM guest, THP "madvise"); the scattered writes of
// the sort reach the runs of a few values of x1 at a time, which the TLB covers on 4 KB pages.
// When one thread sorts A and releases it, most of these pages are A's own, moved in
// (lift/runs_of_a.hpp).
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

void RunTerms::lay_out(std::span<const std::uint32_t> lengths, std::span<const std::int64_t> kept, const Modulus& mod,
                       int NumCores, PassCode code, FirstTouch touch) {
    *this = RunTerms();
    runs_ = static_cast<int>(lengths.size());
    p_ = mod.p();
    code_ = code;
    narrow_ = mod.narrow();
    if (narrow_) {
        nm_ = NarrowModulus(mod);
        div_ = mod.barrett();
    } else {
        wm_ = WideModulus(mod, true);
    }
    const std::int64_t lanes = narrow_ ? narrow_lanes(code) : 1;
    len_ = owned_array<std::uint32_t>(std::max(runs_, 1));
    start_ = owned_array<std::int64_t>(runs_ + 1);
    kept_ = owned_array<std::int64_t>(std::max(runs_, 1));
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
        if (narrow_quotients_stored(p_, code)) q32_.allocate(n);
    } else {
        c64_.allocate(n);
        r64_.allocate(n);
        if (wide_quotients_stored(p_, code)) q64_.allocate(n);
    }
    if (touch == FirstTouch::kByFiller) {
        unpadded_ = owned_array<std::uint32_t>(std::max(runs_, 1));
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

namespace {

template <class W>
std::span<std::byte> bytes_of(W* words, std::int64_t from, std::int64_t to) {
    if (words == nullptr) return {};
    return {reinterpret_cast<std::byte*>(words + from), static_cast<std::size_t>(to - from) * sizeof(W)};
}

}  // namespace

std::array<std::span<std::byte>, 2> RunTerms::term_bytes(Writes writes, std::int64_t from,
                                                         std::int64_t to) const noexcept {
    if (writes == Writes::kCoef)
        return {narrow_ ? bytes_of(c32_.data, from, to) : bytes_of(c64_.data, from, to), std::span<std::byte>()};
    if (narrow_) return {bytes_of(r32_.data, from, to), bytes_of(q32_.data, from, to)};
    return {bytes_of(r64_.data, from, to), bytes_of(q64_.data, from, to)};
}

void RunTerms::pass_runs(int images, std::uint64_t* sums, std::ptrdiff_t stride, int first, int last) {
    if (first >= last) return;
    const std::int64_t a = start_[first];
    const PassSums out{sums + first, stride};
    if (narrow_)
        run_pass32(
            {c32_.data + a, r32_.data + a, q32_.data ? q32_.data + a : nullptr, len_.get() + first, last - first},
            images, nm_, out, code_);
    else
        run_pass64(
            {c64_.data + a, r64_.data + a, q64_.data ? q64_.data + a : nullptr, len_.get() + first, last - first},
            images, wm_, out, code_);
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

}  // namespace LIFT_BUILD
}  // namespace lift
