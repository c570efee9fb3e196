#include "mpi/rank_images.hpp"

#include "runtime/realtime.hpp"
#include "runtime/task.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace lift {
inline namespace LIFT_BUILD {

namespace {

enum Tag : int { kTagKept = 1, kTagBatch = 2, kTagGrant = 3 };

// What rank 0 broadcasts when the lifting has chosen its points, or gives up before: these
// words, then the power tables of the points (when go is 1).
struct Setup {
    int go = 0;      // 1: images wanted; 0: the lifting ended before its images
    int images = 0;  // how many
    int batch = 0;   // images per batch
    int ahead = 0;   // batches granted with the setup: how far a rank may run ahead of rank 0
};
constexpr int kSetupWords = 4;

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

// The setup and the power tables in one broadcast (every rank knows the tables' sizes from
// the degrees of A); the setup comes back as rank 0 has it, the tables in `words`.
Setup broadcast_setup(Setup setup, std::vector<std::uint64_t>& words) {
    std::vector<std::uint64_t> message(kSetupWords);
    const int fields[kSetupWords] = {setup.go, setup.images, setup.batch, setup.ahead};
    for (int k = 0; k < kSetupWords; ++k) message[k] = static_cast<std::uint64_t>(fields[k]);
    message.insert(message.end(), words.begin(), words.end());
    MPI_Bcast(message.data(), static_cast<int>(message.size()), MPI_UINT64_T, 0, MPI_COMM_WORLD);
    synced_with_watch();
    std::copy(message.begin() + kSetupWords, message.end(), words.begin());
    return Setup{static_cast<int>(message[0]), static_cast<int>(message[1]), static_cast<int>(message[2]),
                 static_cast<int>(message[3])};
}

// The run sums on the wire: 4 bytes a word below p = 2^32, 8 above.
struct Wire {
    explicit Wire(std::uint64_t p) : narrow(p < (std::uint64_t{1} << 32)) {}
    bool narrow;
    [[nodiscard]] std::size_t bytes() const { return narrow ? 4 : 8; }
    [[nodiscard]] MPI_Datatype type() const { return narrow ? MPI_UINT32_T : MPI_UINT64_T; }
    [[nodiscard]] int words_per_message() const { return kMessageBytes / static_cast<int>(bytes()); }
    // `count` run sums (residues) into their wire form at `out`.
    void pack(const std::uint64_t* sums, std::size_t count, unsigned char* out) const {
        if (!narrow) {
            std::memcpy(out, sums, count * 8);
            return;
        }
        for (std::size_t u = 0; u < count; ++u) {
            const auto w = static_cast<std::uint32_t>(sums[u]);
            std::memcpy(out + 4 * u, &w, 4);
        }
    }
    [[nodiscard]] std::uint64_t word(const unsigned char* in, std::size_t u) const {
        if (narrow) {
            std::uint32_t w;
            std::memcpy(&w, in + 4 * u, 4);
            return w;
        }
        std::uint64_t w;
        std::memcpy(&w, in + 8 * u, 8);
        return w;
    }
};

// The messages of `words` words of run sums at `data`: one call of post(pointer, words) each.
template <class Post>
void for_each_message(const Wire& wire, unsigned char* data, std::size_t words, Post post) {
    const auto most = static_cast<std::size_t>(wire.words_per_message());
    for (std::size_t at = 0; at < words; at += most)
        post(data + at * wire.bytes(), static_cast<int>(std::min(most, words - at)));
}

// One batch of this rank's part made on the workers while the main thread keeps the messages
// `moving` going (MPI moves data only inside its calls); returns when the batch is made, the
// messages done or not.
void make_while_moving(PartImages& part, int count, std::uint64_t* rows, std::vector<MPI_Request>& moving) {
    int done = moving.empty() ? 1 : 0;
    if (done == 0) {
        MPI_Testall(static_cast<int>(moving.size()), moving.data(), &done, MPI_STATUSES_IGNORE);
        synced_with_watch();
    }
    if (done != 0) {
        part.next_batch(count, rows);
        return;
    }
    std::atomic<bool> made{false};
    TaskGroup tg;
    tg.spawn([&] {
        part.next_batch(count, rows);
        made = true;
    });
    while (!made.load() && done == 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        MPI_Testall(static_cast<int>(moving.size()), moving.data(), &done, MPI_STATUSES_IGNORE);
        synced_with_watch();
    }
    tg.wait();
}

}  // namespace

PartImages::PartImages(int NumCores, ProductPart& part, int j, const Modulus& mod)
    : part_(&part), cores_(NumCores), j_(j), mod_(mod) {}

double PartImages::prepare(const int* D, const std::uint64_t* const* T) {
    runs_ = sort_runs_of_a(MutableSparseView::of(part_->A), ImagePoints{j_, D, T}, mod_, cores_, AfterSort::kReleaseA);
    return runs_.sort_seconds;
}

void PartImages::next_batch(int count, std::uint64_t* rows) {
    if (width() > 0) runs_.terms.pass(count, rows, width());
}

RankImages::RankImages(int NumCores, ProductPart& part, int j, const Modulus& mod, const Ranks& me)
    : me_(me),
      j_(j),
      terms_(part.total),
      p_(mod.p()),
      mine_(NumCores, part, j, mod),
      D_(degrees_by_variable(part.degA, j)) {}

RankImages::~RankImages() { finish(); }

double RankImages::prepare(QliftWork& w) {
    // The points, to every rank.
    const std::vector<int> sizes = table_sizes(D_);
    std::vector<std::uint64_t> words;
    for (std::size_t u = 0; u < sizes.size(); ++u) words.insert(words.end(), w.T[u], w.T[u] + sizes[u]);
    const Setup setup = broadcast_setup(
        Setup{1, w.s, knob("LIFTMPI_BATCH", kBatch, kMaxPassImages), knob("LIFTMPI_AHEAD", kAhead, 1 << 20)}, words);
    prepared_ = true;
    images_ = w.s;
    batch_ = setup.batch;
    batches_ = batches_of(images_, batch_);
    m_ = static_cast<int>(std::min<long long>(w.nA, static_cast<long long>(w.dax + 1) * (w.day + 1) * (w.daz + 1)));
    ahead_ = std::max(1, std::min(setup.ahead, batches_));
    granted_ = ahead_ - 1;  // the first batches come with the setup

    // This rank's part, then the other ranks' kept monomials. The Sort figure is the slowest
    // rank's sort.
    double sort = mine_.prepare(D_.data(), w.T.data());
    kept_.assign(me_.size, {});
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
    const Wire wire(p_);
    slots_.resize(static_cast<std::size_t>(ahead_));
    for (Slot& s : slots_) {
        s.own.resize(static_cast<std::size_t>(batch_) * kept_[0].size());
        s.wire.resize(me_.size);
        for (int r = 1; r < me_.size; ++r)
            s.wire[r].resize(static_cast<std::size_t>(batch_) * kept_[r].size() * wire.bytes());
    }
    for (int b = 0; b <= granted_; ++b) post_receives(b);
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

void RankImages::post_receives(int b) {
    const Wire wire(p_);
    const int count = images_in(b, images_, batch_);
    Slot& s = slot(b);
    s.pending.clear();
    for (int r = 1; r < me_.size; ++r)
        for_each_message(wire, s.wire[r].data(), static_cast<std::size_t>(count) * kept_[r].size(),
                         [&](unsigned char* at, int words) {
                             s.pending.push_back(MPI_REQUEST_NULL);
                             MPI_Irecv(at, words, wire.type(), r, kTagBatch, MPI_COMM_WORLD, &s.pending.back());
                         });
}

void RankImages::make_own(int b, std::vector<MPI_Request>& moving) {
    make_while_moving(mine_, images_in(b, images_, batch_), slot(b).own.data(), moving);
    made_ = b + 1;
}

void RankImages::load_batch(int b) {
    // Rank 0's own part of the batch, then, while the other ranks' parts are not all in, its own
    // parts of the batches granted after it; then the wait for what is still missing.
    std::vector<MPI_Request>& pending = slot(b).pending;
    if (made_ == b) make_own(b, pending);
    for (;;) {
        int in = 1;
        if (!pending.empty()) {
            MPI_Testall(static_cast<int>(pending.size()), pending.data(), &in, MPI_STATUSES_IGNORE);
            synced_with_watch();
        }
        if (in != 0) break;
        if (made_ <= granted_) {
            make_own(made_, pending);
            continue;
        }
        const double t0 = realtime();
        MPI_Waitall(static_cast<int>(pending.size()), pending.data(), MPI_STATUSES_IGNORE);
        synced_with_watch();
        wait_ += realtime() - t0;
        break;
    }
    received_ = b + 1;
    merge(b);
    // The slot is free: it takes the batch `ahead` further on, which is granted.
    if (b + ahead_ < batches_) {
        post_receives(b + ahead_);
        grant(b + ahead_);
    }
}

void RankImages::merge(int b) {
    // The image is the parts in rank order; a sum 0 is a kept monomial whose terms cancel.
    const Wire wire(p_);
    const Slot& s = slot(b);
    const int count = images_in(b, images_, batch_);
    for (int q = 0; q < count; ++q) {
        std::uint64_t* c = coef_.data() + static_cast<std::size_t>(q) * m_;
        std::int64_t* mo = mons_.data() + static_cast<std::size_t>(q) * m_;
        int n = 0;
        const std::size_t width0 = kept_[0].size();
        const std::uint64_t* own = s.own.data() + q * width0;
        for (std::size_t u = 0; u < width0; ++u) {
            if (own[u] == 0) continue;
            c[n] = own[u];
            mo[n] = kept_[0][u];
            ++n;
        }
        for (int r = 1; r < me_.size; ++r) {
            const std::size_t width = kept_[r].size();
            const unsigned char* row = s.wire[r].data() + q * width * wire.bytes();
            for (std::size_t u = 0; u < width; ++u) {
                const std::uint64_t sum = wire.word(row, u);
                if (sum == 0) continue;
                c[n] = sum;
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
        std::vector<std::uint64_t> words;
        for (const int s : table_sizes(D_)) words.resize(words.size() + s);
        broadcast_setup(Setup{}, words);
        return;
    }
    if (received_ == batches_) return;
    // The lifting ended early: stop the ranks that would wait for a grant, and take in the
    // batches granted and not yet received.
    if (granted_ < batches_ - 1) grant(kStop);
    for (int b = received_; b <= granted_; ++b) {
        MPI_Waitall(static_cast<int>(slot(b).pending.size()), slot(b).pending.data(), MPI_STATUSES_IGNORE);
        synced_with_watch();
    }
}

void serve_images(int NumCores, ProductPart& part, int j, const Modulus& mod) {
    const std::vector<int> D = degrees_by_variable(part.degA, j);
    const std::vector<int> sizes = table_sizes(D);
    std::vector<std::uint64_t> words;
    for (const int s : sizes) words.resize(words.size() + s);
    const Setup setup = broadcast_setup(Setup{}, words);
    if (setup.go == 0) return;
    std::vector<const std::uint64_t*> T(sizes.size());
    for (std::size_t u = 0, at = 0; u < sizes.size(); at += sizes[u++]) T[u] = words.data() + at;

    PartImages mine(NumCores, part, j, mod);
    const double sort = mine.prepare(D.data(), T.data());
    const int width = mine.width();
    const std::int64_t head[2] = {std::llround(sort * 1e9), width};
    MPI_Send(head, 2, MPI_INT64_T, 0, kTagKept, MPI_COMM_WORLD);
    synced_with_watch();
    MPI_Send(mine.kept().data(), width, MPI_INT64_T, 0, kTagKept, MPI_COMM_WORLD);
    synced_with_watch();

    // The first `ahead` batches are granted with the setup, every later one by its own word.
    // Two wire buffers let one batch travel while the next is made.
    const Wire wire(mod.p());
    const int batches = batches_of(setup.images, setup.batch);
    std::vector<std::uint64_t> rows(static_cast<std::size_t>(setup.batch) * width);
    std::vector<unsigned char> out[2];
    std::vector<MPI_Request> sent[2];
    for (int b = 0; b < batches; ++b) {
        if (b >= setup.ahead) {
            std::int64_t word = 0;
            MPI_Recv(&word, 1, MPI_INT64_T, 0, kTagGrant, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
            synced_with_watch();
            if (word == kStop) break;
        }
        const int count = images_in(b, setup.images, setup.batch);
        make_while_moving(mine, count, rows.data(), sent[(b + 1) % 2]);
        std::vector<unsigned char>& buf = out[b % 2];
        std::vector<MPI_Request>& requests = sent[b % 2];
        MPI_Waitall(static_cast<int>(requests.size()), requests.data(), MPI_STATUSES_IGNORE);
        synced_with_watch();
        requests.clear();
        const std::size_t n = static_cast<std::size_t>(count) * width;
        buf.resize(n * wire.bytes());
        wire.pack(rows.data(), n, buf.data());
        for_each_message(wire, buf.data(), n, [&](unsigned char* at, int words_in) {
            requests.push_back(MPI_REQUEST_NULL);
            MPI_Isend(at, words_in, wire.type(), 0, kTagBatch, MPI_COMM_WORLD, &requests.back());
        });
    }
    for (auto& requests : sent) {
        MPI_Waitall(static_cast<int>(requests.size()), requests.data(), MPI_STATUSES_IGNORE);
        synced_with_watch();
    }
}

}  // namespace LIFT_BUILD
}  // namespace lift
