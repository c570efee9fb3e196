#include "mpi/problem_part.hpp"

#include "base/random.hpp"
#include "driver/driver.hpp"
#include "driver/entry.hpp"
#include "driver/problem.hpp"
#include "mpi/mpi_driver.hpp"
#include "mpi/product_part.hpp"
#include "mpi/product_split.hpp"
#include "mpi/rank_images.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace lift {
inline namespace LIFT_BUILD {

namespace {

constexpr int kTagPart = 11;  // the messages of the parts, before any of the images

// What rank 0 settles before any work: how the run goes on (-1) or its exit status, the
// parameters and the degrees of A.
struct Start {
    int status = -1;
    Params prm{};
    int degA[kDegreeTable] = {};
    int total = 0;  // the terms of A
};

template <class T>
MPI_Datatype word_type() {
    return std::is_same_v<T, std::uint64_t> ? MPI_UINT64_T : MPI_INT64_T;
}

template <class T>
void send_words(const std::vector<T>& words, int to) {
    MPI_Send(words.data(), static_cast<int>(words.size()), word_type<T>(), to, kTagPart, MPI_COMM_WORLD);
    synced_with_watch();
}

template <class T>
void receive_words(T* words, int count) {
    MPI_Recv(words, count, word_type<T>(), 0, kTagPart, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    synced_with_watch();
}

// Rank 0: every other rank's terms of A to it (its count, then its coefficients and monomials);
// its own terms into part->A. `keep`: A stays whole (a copy is made of rank 0's part).
void send_parts(SparsePoly& A, int n, const std::vector<std::int64_t>& bounds, const Ranks& me, bool keep,
                ProductPart* part) {
    const auto owner = [&](std::int64_t mon) {
        const std::int64_t key = kept_key(mon, n);
        return static_cast<int>(std::upper_bound(bounds.begin() + 1, bounds.end() - 1, key) - (bounds.begin() + 1));
    };
    std::vector<int> rank_of(static_cast<std::size_t>(A.t));
    std::vector<std::int64_t> count(static_cast<std::size_t>(me.size), 0);
    for (int i = 0; i < A.t; ++i) ++count[static_cast<std::size_t>(rank_of[i] = owner(A.mons[i]))];
    for (int r = 1; r < me.size; ++r) {
        std::vector<std::uint64_t> coef;
        std::vector<std::int64_t> mons;
        coef.reserve(static_cast<std::size_t>(count[r]));
        mons.reserve(static_cast<std::size_t>(count[r]));
        for (int i = 0; i < A.t; ++i)
            if (rank_of[i] == r) coef.push_back(A.coef[i]), mons.push_back(A.mons[i]);
        const std::int64_t words[1] = {count[r]};
        MPI_Send(words, 1, MPI_INT64_T, r, kTagPart, MPI_COMM_WORLD);
        synced_with_watch();
        send_words(coef, r);
        send_words(mons, r);
    }
    // Rank 0's own terms, in A's order.
    SparsePoly& mine = part->A;
    if (keep) {
        mine = SparsePoly::with_room(static_cast<int>(std::max<std::int64_t>(count[0], 1)));
    } else {
        mine = std::move(A);
        A = SparsePoly{};
    }
    int t = 0;
    const SparsePoly& from = keep ? A : mine;
    for (int i = 0; i < static_cast<int>(rank_of.size()); ++i)
        if (rank_of[i] == 0) {
            mine.coef[t] = from.coef[i];
            mine.mons[t] = from.mons[i];
            ++t;
        }
    mine.t = t;
}

// Another rank: its terms of A from rank 0.
void receive_part(ProductPart* part) {
    std::int64_t count = 0;
    MPI_Recv(&count, 1, MPI_INT64_T, 0, kTagPart, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    synced_with_watch();
    part->A = SparsePoly::with_room(static_cast<int>(std::max<std::int64_t>(count, 1)));
    receive_words(part->A.coef.get(), static_cast<int>(count));
    receive_words(part->A.mons.get(), static_cast<int>(count));
    part->A.t = static_cast<int>(count);
}

}  // namespace

std::vector<std::int64_t> kept_bounds(SparseView A, int n, int ranks) {
    std::vector<std::int64_t> keys(static_cast<std::size_t>(A.size()));
    for (int i = 0; i < A.size(); ++i) keys[static_cast<std::size_t>(i)] = kept_key(A.mons[i], n);
    std::vector<std::int64_t> bounds(static_cast<std::size_t>(ranks) + 1, 0);
    if (keys.empty()) return bounds;
    const auto [lo, hi] = std::minmax_element(keys.begin(), keys.end());
    bounds.front() = *lo;
    bounds.back() = *hi + 1;
    // Rank r starts at the kept word at position r*#A/R of the words in order: the selections
    // go up the array, each within the part above the one before.
    auto from = keys.begin();
    for (int r = 1; r < ranks; ++r) {
        const auto at = keys.begin() + static_cast<std::ptrdiff_t>(static_cast<std::int64_t>(keys.size()) * r / ranks);
        std::nth_element(from, at, keys.end());
        bounds[static_cast<std::size_t>(r)] = *at;
        from = at;
    }
    return bounds;
}

int mpi_problem_main(int argc, char** argv, const RuntimeOptions& opt, int workers, const Ranks& me, RunRecord* rec,
                     ProblemOutputs* outputs) {
    rec->workers = workers;
    rec->waits = true;
    rec->extra["ranks"] = me.size;
    // Rank 0 reads the file, the whole of A before its parts go out; the other ranks hold
    // their parts, on the memory of each machine (the others taken to be alike).
    const MemoryShare memory{me.size, ranks_on_this_machine(), ""};
    Start start;
    FileStart read;  // rank 0's
    FileProblem& prob = read.prob;
    if (me.root()) {
        char ranks_line[48];
        std::snprintf(ranks_line, sizeof ranks_line, "MPI ranks = %d;", me.size);
        start.status = read_problem_parameters(argc, argv, opt, ranks_line, memory, &read, rec);
        start.prm = read.prm;
        std::copy(std::begin(read.degA), std::end(read.degA), start.degA);
        start.total = prob.A.t;
        if (start.status < 0 && output_failed()) start.status = 1;  // no benchmark whose lines go nowhere
        std::fflush(stdout);
    }
    broadcast(start);
    if (start.status >= 0) return finish_run(start.status, rec, me);
    const Params& prm = start.prm;

    ProductPart part;
    part.total = start.total;
    std::copy(std::begin(start.degA), std::end(start.degA), part.degA);
    if (me.root()) {
        const std::vector<std::int64_t> bounds = kept_bounds(prob.A.view(), prm.n, me.size);
        send_parts(prob.A, prm.n, bounds, me, !prob.has_factors, &part);
    } else {
        receive_part(&part);
    }

    int status = 0;
    if (me.root()) {
        seed_lifting_stream(opt, prob);
        LiftedFactors lifted = lift_on_ranks(prm, part, prob.f0, prob.g0, prob.alpha, me);
        record_lifting(rec, lifted);
        // Without f and g, A stayed whole on rank 0 for the check.
        status = report_lifting(prm, lifted, prm.nf, prm.ng, part.total, file_check(prob), &rec->check);
        if (outputs != nullptr && lifted.end == QliftEnd::kDone)
            status = std::max(status, outputs->write_factors(prm.p, prm.n, prob.alpha, lifted));
    } else {
        serve_images(prm.NumCores, part, prm.n, Modulus(static_cast<std::uint64_t>(prm.p)));
    }
    std::fflush(stdout);
    return finish_run(status, rec, me);
}

}  // namespace LIFT_BUILD
}  // namespace lift
