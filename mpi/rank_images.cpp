#include "mpi/rank_images.hpp"

#include "runtime/realtime.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace lift {
inline namespace LIFT_BUILD {

namespace {

enum Tag : int { kTagKept = 1, kTagBatch = 2, kTagGrant = 3 };

// What rank 0 broadcasts when the lifting has chosen its points, or gives up before.
struct Setup {
    int go = 0;      // 1: images wanted; 0: the lifting ended before its images
    int images = 0;  // how many
    int batch = 0;   // images per message
    int ahead = 0;   // batches granted with the setup: how far a rank may run ahead of rank 0
};

// A positive number from the environment, within [1, most], or `fallback`.
int knob(const char* name, int fallback, int most) {
    const char* s = std::getenv(name);
    if (s == nullptr) return fallback;
    char* end = nullptr;
    const long v = std::strtol(s, &end, 10);
    return end != s && *end == '\0' && v >= 1 ? static_cast<int>(std::min<long>(v, most)) : fallback;
}

// The grant of batch b is the word b; this word stops the ranks instead.
constexpr std::int64_t kStop = -1;

int batches_of(int images, int batch) { return (images + batch - 1) / batch; }
int images_in(int b, int images, int batch) { return std::min(batch, images - b * batch); }

// D[i] = deg(A, x(i+1)) from the degrees by field (entry i: the i-th field from the bottom).
std::vector<int> degrees_by_variable(const int* degA, int j) {
    std::vector<int> D(j);
    for (int i = 0; i < j; ++i) D[i] = degA[j - 1 - i];
    return D;
}

// The power tables of the points laid end to end: T[u] has deg(A, x(u+3)) + 1 words.
std::vector<int> table_sizes(const std::vector<int>& D) {
    std::vector<int> size;
    for (std::size_t u = 0; u + 3 < D.size(); ++u) size.push_back(D[u + 2] + 1);
    return size;
}

void broadcast_words(std::vector<std::uint64_t>& words) {
    MPI_Bcast(words.data(), static_cast<int>(words.size()), MPI_UINT64_T, 0, MPI_COMM_WORLD);
    synced_with_watch();
}

}  // namespace

PartImages::PartImages(int NumCores, ProductPart& part, int j, std::int64_t p)
    : part_(&part), cores_(NumCores), j_(j), p_(static_cast<std::uint64_t>(p)) {}

double PartImages::prepare(const int* D, const std::uint64_t* const* T) {
    runs_ = sort_runs_of_a(part_->A.coef.get(), part_->A.mons.get(), part_->A.t, j_, D, T, p_, cores_);
    return runs_.sort_seconds;
}

void PartImages::next_batch(int count, std::uint64_t* rows) {
    if (width() > 0) runs_.terms.pass(count, rows, width());
}

RankImages::RankImages(int NumCores, ProductPart& part, int j, std::int64_t p, const Ranks& me)
    : me_(me), j_(j), mine_(NumCores, part, j, p) {}

RankImages::~RankImages() { finish(); }

double RankImages::prepare(QliftWork& w) {
    // The points, to every rank.
    Setup setup{1, w.s, knob("LIFTMPI_BATCH", kBatch, kMaxPassImages), knob("LIFTMPI_AHEAD", kAhead, 1 << 20)};
    broadcast(setup);
    batch_ = setup.batch;
    const std::vector<int> D(w.D.begin(), w.D.begin() + j_);
    std::vector<std::uint64_t> words;
    const std::vector<int> sizes = table_sizes(D);
    for (std::size_t u = 0; u < sizes.size(); ++u) words.insert(words.end(), w.T[u], w.T[u] + sizes[u]);
    broadcast_words(words);
    prepared_ = true;
    images_ = w.s;
    batches_ = batches_of(images_, batch_);
    m_ = static_cast<int>(std::min<long long>(w.in.nA, static_cast<long long>(w.dax + 1) * (w.day + 1) * (w.daz + 1)));
    granted_ = std::min(setup.ahead, batches_) - 1;  // the first batches come with the setup
    ahead_ = setup.ahead;

    // This rank's part, then the other ranks' kept monomials. The Sort figure is the slowest
    // rank's sort.
    double sort = mine_.prepare(D.data(), w.T.data());
    kept_.assign(me_.size, {});
    rows_.assign(me_.size, {});
    kept_[0].assign(mine_.kept().begin(), mine_.kept().end());
    for (int r = 1; r < me_.size; ++r) {
        std::int64_t head[2];  // the rank's sort in nanoseconds, the number of its runs
        MPI_Recv(head, 2, MPI_INT64_T, r, kTagKept, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
        synced_with_watch();
        sort = std::max(sort, static_cast<double>(head[0]) * 1e-9);
        kept_[r].resize(static_cast<std::size_t>(head[1]));
        MPI_Recv(kept_[r].data(), static_cast<int>(head[1]), MPI_INT64_T, r, kTagKept, MPI_COMM_WORLD,
                 MPI_STATUS_IGNORE);
        synced_with_watch();
    }
    for (int r = 0; r < me_.size; ++r) rows_[r].resize(static_cast<std::size_t>(batch_) * kept_[r].size());
    coef_.resize(static_cast<std::size_t>(batch_) * m_);
    mons_.resize(static_cast<std::size_t>(batch_) * m_);
    counts_.assign(batch_, 0);
    return sort;
}

SparseView RankImages::image(int i) {
    const double t0 = realtime();
    if (i % batch_ == 0) load_batch(i / batch_);
    const int q = i % batch_;
    const auto n = static_cast<std::size_t>(counts_[q]);
    const std::size_t at = static_cast<std::size_t>(q) * m_;
    eval_ += realtime() - t0;
    return SparseView{{coef_.data() + at, n}, {mons_.data() + at, n}};
}

void RankImages::load_batch(int b) {
    const int count = images_in(b, images_, batch_);
    mine_.next_batch(count, rows_[0].data());

    // The other ranks' parts, then the grant of the batch `ahead` further on.
    const double t0 = realtime();
    std::vector<MPI_Request> req(me_.size - 1);
    for (int r = 1; r < me_.size; ++r)
        MPI_Irecv(rows_[r].data(), static_cast<int>(count * kept_[r].size()), MPI_UINT64_T, r, kTagBatch,
                  MPI_COMM_WORLD, &req[r - 1]);
    MPI_Waitall(static_cast<int>(req.size()), req.data(), MPI_STATUSES_IGNORE);
    synced_with_watch();
    wait_ += realtime() - t0;
    received_ = b + 1;
    if (b + ahead_ < batches_) grant(b + ahead_);

    // The image is the parts in rank order; a sum 0 is a kept monomial whose terms cancel.
    for (int q = 0; q < count; ++q) {
        std::uint64_t* c = coef_.data() + static_cast<std::size_t>(q) * m_;
        std::int64_t* mo = mons_.data() + static_cast<std::size_t>(q) * m_;
        int n = 0;
        for (int r = 0; r < me_.size; ++r) {
            const std::size_t width = kept_[r].size();
            const std::uint64_t* row = rows_[r].data() + q * width;
            for (std::size_t u = 0; u < width; ++u) {
                if (row[u] == 0) continue;
                c[n] = row[u];
                mo[n] = kept_[r][u];
                ++n;
            }
        }
        counts_[q] = n;
    }
}

void RankImages::grant(std::int64_t word) {
    for (int r = 1; r < me_.size; ++r) MPI_Send(&word, 1, MPI_INT64_T, r, kTagGrant, MPI_COMM_WORLD);
    synced_with_watch();
    if (word != kStop) granted_ = static_cast<int>(word);
}

void RankImages::finish() {
    if (finished_) return;
    finished_ = true;
    if (!prepared_) {
        Setup none;
        broadcast(none);
        return;
    }
    if (received_ == batches_) return;
    // The lifting ended early: stop the ranks that would wait for a grant, and take in the
    // batches granted and not yet received.
    if (granted_ < batches_ - 1) grant(kStop);
    for (int b = received_; b <= granted_; ++b) {
        const int count = images_in(b, images_, batch_);
        for (int r = 1; r < me_.size; ++r)
            MPI_Recv(rows_[r].data(), static_cast<int>(count * kept_[r].size()), MPI_UINT64_T, r, kTagBatch,
                     MPI_COMM_WORLD, MPI_STATUS_IGNORE);
        synced_with_watch();
    }
}

void serve_images(int NumCores, ProductPart& part, int j, std::int64_t p) {
    Setup setup;
    broadcast(setup);
    if (setup.go == 0) return;
    const std::vector<int> D = degrees_by_variable(part.degA, j);
    const std::vector<int> sizes = table_sizes(D);
    std::vector<std::uint64_t> words;
    for (const int s : sizes) words.resize(words.size() + s);
    broadcast_words(words);
    std::vector<const std::uint64_t*> T(sizes.size());
    for (std::size_t u = 0, at = 0; u < sizes.size(); at += sizes[u++]) T[u] = words.data() + at;

    PartImages mine(NumCores, part, j, p);
    const double sort = mine.prepare(D.data(), T.data());
    const int width = mine.width();
    const std::int64_t head[2] = {std::llround(sort * 1e9), width};
    MPI_Send(head, 2, MPI_INT64_T, 0, kTagKept, MPI_COMM_WORLD);
    synced_with_watch();
    MPI_Send(mine.kept().data(), width, MPI_INT64_T, 0, kTagKept, MPI_COMM_WORLD);
    synced_with_watch();

    // The first `ahead` batches are granted with the setup, every later one by its own word. Two
    // buffers let one batch travel while the next is made.
    const int batches = batches_of(setup.images, setup.batch);
    std::vector<std::uint64_t> rows[2];
    MPI_Request sent[2] = {MPI_REQUEST_NULL, MPI_REQUEST_NULL};
    for (int b = 0; b < batches; ++b) {
        if (b >= setup.ahead) {
            std::int64_t word = 0;
            MPI_Recv(&word, 1, MPI_INT64_T, 0, kTagGrant, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
            synced_with_watch();
            if (word == kStop) break;
        }
        const int count = images_in(b, setup.images, setup.batch);
        std::vector<std::uint64_t>& buf = rows[b % 2];
        MPI_Wait(&sent[b % 2], MPI_STATUS_IGNORE);
        synced_with_watch();
        buf.resize(static_cast<std::size_t>(count) * width);
        mine.next_batch(count, buf.data());
        MPI_Isend(buf.data(), count * width, MPI_UINT64_T, 0, kTagBatch, MPI_COMM_WORLD, &sent[b % 2]);
    }
    MPI_Waitall(2, sent, MPI_STATUSES_IGNORE);
    synced_with_watch();
}

}  // namespace LIFT_BUILD
}  // namespace lift
