// QLIFT across the ranks: every rank makes its part of every image of A from its own part of A;
// rank 0 merges the parts and lifts.
//
// A rank's part of A holds the terms of a contiguous range of kept words (mpi/product_split.hpp),
// so its part of an image is a contiguous piece of the image in key order: the image is the
// ranks' parts one after another, rank 0's first. Each rank sorts and prepares its part as QLIFT
// does A (sort_runs_of_a) and sends rank 0 the kept monomials of its runs once; then, per image,
// one word per run (its sum, 0 where the terms cancel; 4 bytes for p < 2^32, else 8), in
// batches of images made by one pass of the engine, each batch in messages of at most
// kMessageBytes (sent at once, with no handshake, by MPI over TCP). A rank runs at most `ahead`
// batches ahead of the one rank 0 lifts: rank 0 grants batch b + ahead when it has received
// batch b, and when the lifting ends early it tells the ranks that wait for a grant to stop and
// takes in the batches still under way, so that no message is left over.
//
// Latency is hidden on both sides. Rank 0 posts its receives of a batch when it grants it, and
// while a batch it needs is not in, it makes its own parts of the batches granted after it (so
// that its own passes, the longest part of its share, fill the wait). Another rank, while its
// workers make the next batch, keeps the messages of the last one moving from its main thread.
//
//   rank 0                                  every other rank
//   QLIFT(RankImages): prepare  -- setup and powers of the points -->  serve_images: prepare
//                               <-- sort time, kept monomials of the runs --
//   image 1 (batch 0)           <-- batch 0 ... batch ahead-1 (granted with the setup) --
//                                -- grant batch ahead -->
//   lift images 1 ... (batch 0), image of batch 1 <-- batch 1 -- ...
//                                -- stop (the lifting ended early) -->
#pragma once

#include "arith/modulus.hpp"
#include "lift/qlift_phases.hpp"
#include "mpi/product_part.hpp"
#include "mpi/ranks.hpp"
#include "runtime/build.hpp"

#include <cstdint>
#include <vector>

namespace lift {
inline namespace LIFT_BUILD {

// Images of A per message from every rank to rank 0: the images of one pass of the engine
// (LIFTMPI_BATCH in rank 0's environment sets another number, up to kMaxPassImages).
inline constexpr int kBatch = kImageBatch;
// Batches a rank may make ahead of the one rank 0 lifts (LIFTMPI_AHEAD sets another number).
inline constexpr int kAhead = 2;
// The largest message of run sums: within what MPI over TCP sends at once (its eager limit,
// 64 KiB by default), so that a batch travels while its receiver or its sender computes.
inline constexpr int kMessageBytes = 32 * 1024;

// One rank's part of the images: its part of A sorted into runs and prepared for the engine,
// and the images of one batch, one coefficient per run.
class PartImages {
public:
    // part.A is read for the last time by prepare: its pages go back to the system as it is
    // sorted (AfterSort::kReleaseA).
    PartImages(int NumCores, ProductPart& part, int j, const Modulus& mod);
    // Sorts and prepares the part for the points T (as sort_runs_of_a, D[i] = deg(A, x(i+1)));
    // returns the seconds of the sort.
    double prepare(const int* D, const std::uint64_t* const* T);
    // The kept monomials of the part's runs, increasing.
    [[nodiscard]] std::span<const std::int64_t> kept() const noexcept { return runs_.terms.kept(); }
    [[nodiscard]] int width() const noexcept { return runs_.terms.runs(); }
    // Makes the next `count` images into count rows of width() run sums.
    void next_batch(int count, std::uint64_t* rows);

private:
    ProductPart* part_;
    int cores_, j_;
    Modulus mod_;
    RunsOfA runs_;
};

// The images of A on rank 0, for QLIFT.
class RankImages final : public AImages, public ImageSource {
public:
    RankImages(int NumCores, ProductPart& part, int j, const Modulus& mod, const Ranks& me);
    ~RankImages() override;

    [[nodiscard]] int terms() const override { return terms_; }
    double prepare(QliftWork& w) override;
    [[nodiscard]] ImageSource& images() override { return *this; }
    [[nodiscard]] double eval_seconds() const override { return eval_; }
    [[nodiscard]] double wait_seconds() const override { return wait_; }
    [[nodiscard]] SparseView image(int i) override;

    // After QLIFT: tells the other ranks that no (further) images are wanted, when so, and
    // receives what they still send. Called once, on every way out of QLIFT (the destructor
    // calls it too).
    void finish();

private:
    // The batches in flight, ahead_ of them at most, each in slot b % ahead_: rank 0's own part
    // and the receives of every other rank's.
    struct Slot {
        std::vector<std::uint64_t> own;                // rank 0's run sums, batch_ rows
        std::vector<std::vector<unsigned char>> wire;  // by rank: its run sums as sent
        std::vector<MPI_Request> pending;              // the receives of the other ranks' messages
    };
    [[nodiscard]] Slot& slot(int b) { return slots_[static_cast<std::size_t>(b % ahead_)]; }
    void load_batch(int b);
    void make_own(int b, std::vector<MPI_Request>& moving);
    void post_receives(int b);
    void merge(int b);
    void grant(std::int64_t word);

    Ranks me_;
    int j_;
    int terms_;  // of A, over all ranks
    std::uint64_t p_;
    PartImages mine_;
    std::vector<int> D_;  // deg(A, x(i+1)), i = 0 ... j-1
    bool prepared_ = false, finished_ = false;
    int images_ = 0, batches_ = 0, m_ = 0, batch_ = kBatch, ahead_ = kAhead;
    int received_ = 0, granted_ = -1, made_ = 0;  // made_: the batches of rank 0's own part made
    double eval_ = 0, wait_ = 0;
    std::vector<std::vector<std::int64_t>> kept_;  // by rank: the kept monomials of its runs
    std::vector<Slot> slots_;
    std::vector<std::uint64_t> coef_;  // the merged images of the batch, m apart
    std::vector<std::int64_t> mons_;
    std::vector<int> counts_;
};

// The other ranks' side: serves rank 0's RankImages from this rank's part of A until the images
// are done or rank 0 stops them. A collective call, made once per run on every rank but 0.
void serve_images(int NumCores, ProductPart& part, int j, const Modulus& mod);

}  // namespace LIFT_BUILD
}  // namespace lift
