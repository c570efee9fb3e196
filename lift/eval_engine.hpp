// The evaluation engine: the images of a sparse polynomial at the powers of one point, made in
// batches by passes over its terms held in runs of equal kept monomial.
//
// RunTerms holds the terms of one polynomial sorted into runs (one run per kept monomial, in
// increasing order, the order inside a run free) with their coefficients and ratios in the
// words of the run passes of eval/run_pass.hpp: 32-bit words for p < 2^32, 64-bit ones above.
// A pass advances every coefficient by a batch of steps and yields the run sums of each step;
// it is cut into chunks of whole runs that run as tasks, so the sums of a run never need
// merging. BatchedImages turns the run sums into images, one batch per pass, and hands them
// out one after another. The routines that fill RunTerms for QLIFT are in lift/runs_of_a.hpp.
#pragma once

#include "arith/modulus.hpp"
#include "base/alloc.hpp"
#include "eval/run_pass.hpp"
#include "eval/run_pass_wide.hpp"
#include "lift/limits.hpp"
#include "runtime/build.hpp"
#include "sparse/sparse_poly.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace lift {
inline namespace LIFT_BUILD {

// Passes over fewer terms than this run whole, as one chunk.
inline constexpr int kEvalChunkMin = 100000;
// The most chunks a pass uses.
inline constexpr int kMaxEvalChunks = kMaxCores;

// Who first touches the pages of the arrays of a RunTerms: lay_out, each chunk's part by a
// task of its own (kHere), or the writes that fill the terms (kByFiller: for a fill that gives
// back memory as it takes it, so that the arrays do not come on top of their source at full
// size; write_padding() then follows the fill).
enum class FirstTouch { kHere, kByFiller };

// Terms in runs of equal kept monomial, ready for the run passes: the evaluation state of one
// polynomial. Made empty, laid out once (lay_out), filled term by term (filler()),
// then advanced by passes. Moves, does not copy.
class RunTerms {
public:
    RunTerms() = default;

    // Room for runs of lengths[q] terms on the kept monomials kept[q] (strictly increasing),
    // modulo p (odd, 2 < p < 2^63), each run padded with zero coefficients to the lanes of the
    // narrow pass. The passes will be cut into at most NumCores chunks of whole runs of about
    // equal size (one below kEvalChunkMin terms); with FirstTouch::kHere each chunk's part of
    // the arrays is first touched by a task of its own, so that its pages lie near a thread
    // that will work on it. Every term must then be set (through filler()) before the first
    // pass, and with FirstTouch::kByFiller write_padding() called once they are.
    void lay_out(std::span<const std::uint32_t> lengths, std::span<const std::int64_t> kept, const Modulus& mod,
                 int NumCores, PassCode code = default_pass_code(), FirstTouch touch = FirstTouch::kHere);

    // After a fill that touched the pages (FirstTouch::kByFiller): the padding terms' words,
    // zeros, written by a task for each chunk.
    void write_padding();

    [[nodiscard]] int runs() const noexcept { return runs_; }
    // Terms with padding; the first term of run q.
    [[nodiscard]] std::int64_t padded_terms() const noexcept { return runs_ == 0 ? 0 : start_[runs_]; }
    [[nodiscard]] std::int64_t start(int q) const noexcept { return start_[q]; }
    // The kept monomial of every run.
    [[nodiscard]] std::span<const std::int64_t> kept() const noexcept {
        return {kept_.get(), static_cast<std::size_t>(runs_)};
    }
    [[nodiscard]] bool narrow() const noexcept { return narrow_; }
    [[nodiscard]] std::uint64_t prime() const noexcept { return p_; }
    [[nodiscard]] int chunks() const noexcept { return static_cast<int>(chunk_first_.size()) - 1; }
    // The first run of chunk c; chunk c holds runs chunk_first(c) ... chunk_first(c + 1) - 1.
    [[nodiscard]] int chunk_first(int c) const noexcept { return chunk_first_[static_cast<std::size_t>(c)]; }

    // Writes the terms: the term at position pos (a run's start plus less than its length) gets
    // its coefficient and its ratio, residues modulo p. A plain value holding the arrays and the
    // numbers it needs, so that a loop filling terms keeps them in registers; distinct
    // positions may be set by parallel tasks.
    class Filler {
    public:
        void set_coef(std::int64_t pos, std::uint64_t c) const noexcept {
            if (narrow_)
                c32_[pos] = static_cast<std::uint32_t>(c);
            else
                c64_[pos] = c;
        }
        void set_ratio(std::int64_t pos, std::uint64_t r) const noexcept {
            if (narrow_) {
                const auto r32 = static_cast<std::uint32_t>(r);
                r32_[pos] = nm_.ratio_word(r32);
                if (q32_) q32_[pos] = static_cast<std::uint32_t>(div_.divide(std::uint64_t{r32} << 32));
            } else {
                r64_[pos] = wm_.ratio_word(r);
                if (q64_) q64_[pos] = wm_.quotient_word(r);
            }
        }

    private:
        friend class RunTerms;
        bool narrow_ = true;
        NarrowModulus nm_;
        WideModulus wm_;
        Barrett64 div_;
        std::uint32_t *c32_ = nullptr, *r32_ = nullptr, *q32_ = nullptr;
        std::uint64_t *c64_ = nullptr, *r64_ = nullptr, *q64_ = nullptr;
    };
    [[nodiscard]] Filler filler() noexcept;

    // The writes of a Filler: set_coef's, or set_ratio's (the ratios and, where they are
    // stored, their quotients).
    enum class Writes { kCoef, kRatio };
    // The bytes of the positions [from, to) in each array that the writes reach (one or two
    // arrays; an absent one empty).
    [[nodiscard]] std::array<std::span<std::byte>, 2> term_bytes(Writes writes, std::int64_t from,
                                                                 std::int64_t to) const noexcept;

    // One pass of `images` steps (1 ... kMaxPassImages): every coefficient c becomes
    // c * r^images and sums[b * stride + q] receives the sum of run q after step b + 1 (stride
    // at least runs()). The chunks run as tasks.
    void pass(int images, std::uint64_t* sums, std::ptrdiff_t stride);

private:
    // A 64-byte aligned array of n words (4 KB pages: see Words::allocate).
    template <class W>
    struct Words {
        Owned<W> raw;
        W* data = nullptr;
        void allocate(std::int64_t n);
    };
    void pass_runs(int images, std::uint64_t* sums, std::ptrdiff_t stride, int first, int last);
    template <class F>
    void for_each_chunk(const F& body);
    void touch_runs(int first, int last);
    void pad_runs(const std::uint32_t* lengths, int first, int last);

    int runs_ = 0;
    std::uint64_t p_ = 0;
    bool narrow_ = true;
    PassCode code_ = PassCode::best;
    NarrowModulus nm_;
    WideModulus wm_;
    Barrett64 div_;
    Owned<std::uint32_t> len_;       // padded lengths
    Owned<std::uint32_t> unpadded_;  // the lengths as laid out, until write_padding()
    Owned<std::int64_t> start_;
    Owned<std::int64_t> kept_;
    std::vector<int> chunk_first_;
    Words<std::uint32_t> c32_, r32_, q32_;
    Words<std::uint64_t> c64_, r64_, q64_;
};

// The wide terms are in Shoup's form (eval/run_pass_wide.hpp). Where the pass runs in vector
// lanes it makes the quotients of each block of terms itself, about one product per term and
// pass: at the engine's 32 images a pass the difference is within the noise of
// bench/run_pass_bench.cpp (BM_run_pass64, forms 2 and 4, 3 and 5; at 8 images it would cost
// 20-70%). So the terms keep no quotient word: 16 bytes a term instead of 24 (200 MB less at
// the peak of `liftseq 9 7 5000 5000` at 2^63 - 25) and no division per term when they are
// prepared. The scalar form reads quotients stored beside the ratios (it would pay a division
// per term and pass).
[[nodiscard]] bool wide_quotients_stored(std::uint64_t p, PassCode code) noexcept;

// The narrow terms below 2^31 are in Shoup's form too, and the vector forms of the pass make
// the quotients of each block themselves (a Barrett estimate and a correction, about two
// products per term and pass): 8 bytes a term instead of 12, no division per term when they are
// prepared, and 4 bytes less read per term and pass. BM_run_pass32 (forms stored and made, 1
// and 15 threads, 8 and 32 images) measures the two side by side: at 32 images one thread is
// within the noise and 15 threads, bound by memory, gain. The portable code keeps the quotient
// words: one term at a time it is bound by its multiplications (1 ns a term and image), not by
// memory, and making the quotients costs it 5-10%.
[[nodiscard]] bool narrow_quotients_stored(std::uint64_t p, PassCode code) noexcept;

// The images a pass makes. One thread is bound by the multiplier from about 8 images on
// (bench/run_pass_bench.cpp); with every thread busy a pass is bound by memory, which 32 images
// share: half a byte per term and image for 32-bit words, one byte for 64-bit ones. The sums of
// all runs take a table of 32 words per run.
inline constexpr int kImageBatch = 32;

// Where the image loop takes the images of a polynomial from: image(i) for i = 0, 1, 2, ...
// in order (image i + 1 of the point), valid until the next call.
class ImageSource {
public:
    virtual ~ImageSource() = default;
    [[nodiscard]] virtual SparseView image(int i) = 0;
};

// The images 0 ... total-1 of a RunTerms, made `batch` at a time (the last pass makes only
// the images still needed): a sparse polynomial in the kept variables, the runs' kept
// monomials in increasing order with their nonzero sums. *seconds (when given) accumulates
// the time of the passes and of making the images.
class BatchedImages final : public ImageSource {
public:
    BatchedImages(RunTerms& terms, int total, int batch = kImageBatch, double* seconds = nullptr);
    [[nodiscard]] SparseView image(int i) override;

private:
    RunTerms* terms_;
    int total_, batch_;
    double* seconds_;
    int first_ = 0, made_ = 0;  // the images of the last pass
    Owned<std::uint64_t> sums_, coef_;
    Owned<std::int64_t> mons_;
};

}  // namespace LIFT_BUILD
}  // namespace lift
