#include "mpi/mpi_driver.hpp"

#include "base/random.hpp"
#include "driver/driver.hpp"
#include "driver/entry.hpp"
#include "driver/problem.hpp"
#include "driver/qlift_lines.hpp"
#include "mpi/problem_part.hpp"
#include "mpi/product_part.hpp"
#include "mpi/rank_images.hpp"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace lift {
inline namespace LIFT_BUILD {

namespace {

// What rank 0 settles before any work: how the run goes on (-1) or its exit status, and the
// parameters.
struct Start {
    int status = -1;
    Params prm{};
};

// Rank 0 reads the parameters, printing their lines; every rank takes its verdict.
Start settle_parameters(int argc, char** argv, const Ranks& me, RunRecord* rec) {
    Start start;
    // Each rank holds its share of A; rank 0 checks the memory of its machine for the ranks on
    // it (the other machines are taken to be alike).
    const MemoryShare memory{me.size, ranks_on_this_machine(), ""};
    if (me.root()) {
        char ranks_line[48];
        std::snprintf(ranks_line, sizeof ranks_line, "MPI ranks = %d;", me.size);
        std::string refusal;
        start.status = read_parameters(argc, argv, &start.prm, ranks_line, &refusal, &memory);
        record_params(rec, start.prm);
        rec->error = refusal;
        if (start.status < 0 && output_failed()) start.status = 1;  // no benchmark whose lines go nowhere
        std::fflush(stdout);
    } else {
        seed_random();
    }
    broadcast(start);
    return start;
}

}  // namespace

int finish_run(int status, RunRecord* rec, const Ranks& me) {
    const std::int64_t mine[2] = {status, process_peak_rss().value_or(-1)};
    const std::vector<std::int64_t> all = gather_over_ranks(mine, 2);
    int agreed = status;
    for (int r = 0; r < me.size; ++r) agreed = std::max(agreed, static_cast<int>(all[2 * r]));
    if (me.root()) {
        nlohmann::ordered_json rss = nlohmann::ordered_json::array();
        for (int r = 0; r < me.size; ++r)
            rss.push_back(all[2 * r + 1] >= 0 ? nlohmann::ordered_json(all[2 * r + 1]) : nullptr);
        rec->extra["rank_peak_rss_bytes"] = rss;
    }
    return agreed;
}

LiftedFactors lift_on_ranks(const Params& prm, ProductPart& part, const SparsePoly& f0, const SparsePoly& g0,
                            std::uint64_t alpha, const Ranks& me) {
    const Modulus mod(static_cast<std::uint64_t>(prm.p));
    // A's terms are spread over the ranks: RankImages alone reads them.
    const QliftProblem pr{{}, f0.view(), g0.view(), prm.n, mod};
    QliftPrinter lines;
    QliftOptions options;
    options.NumCores = prm.NumCores;
    options.events = &lines;
    options.Adegrees = std::span<const int>(part.degA, static_cast<std::size_t>(prm.n));
    RankImages A(prm.NumCores, part, prm.n, mod, me);
    LiftedFactors lifted = QLIFT(pr, alpha, options, A);
    A.finish();
    return lifted;
}

int mpi_main(int argc, char** argv, const RuntimeOptions& opt, int workers, const Ranks& me, RunRecord* rec,
             ProblemOutputs* outputs) {
    if (opt.problem != nullptr) return mpi_problem_main(argc, argv, opt, workers, me, rec, outputs);
    rec->workers = workers;
    if (opt.seeded) rec->seed = opt.seed;
    rec->waits = true;
    rec->extra["ranks"] = me.size;
    const Start start = settle_parameters(argc, argv, me, rec);
    if (start.status >= 0) return finish_run(start.status, rec, me);
    const Params& prm = start.prm;
    seed_stream(opt);

    // Every rank draws f, g and their images; each forms its own part of A.
    const Modulus mod(static_cast<std::uint64_t>(prm.p));
    TestFactors fg = draw_factors(prm);
    ProductPart part = form_product_part(fg.f.view(), fg.g.view(), prm.n, mod, prm.NumCores, me);
    if (me.root()) {
        print_product(part.seconds, part.total, prm.n, part.degA);
        rec->tf = fg.f.t;
        rec->tg = fg.g.t;
        rec->ta = part.total;
        rec->fxg_seconds = part.seconds;
    }

    // The lifting: rank 0 runs QLIFT on the images the ranks make together and alone prints.
    int status = 0;
    if (me.root()) {
        SparsePoly fi = image_at_alpha(fg.f, prm.n, prm.d, mod);
        SparsePoly gi = image_at_alpha(fg.g, prm.n, prm.d, mod);
        LiftedFactors lifted = lift_on_ranks(prm, part, fi, gi, kAlpha, me);
        record_lifting(rec, lifted);
        status = report_lifting(prm, lifted, fg.f.view(), fg.g.view(), part.total, &rec->check);
        if (outputs != nullptr && lifted.end == QliftEnd::kDone)
            status = std::max(status, outputs->write_factors(prm.p, prm.n, kAlpha, lifted));
    } else {
        serve_images(prm.NumCores, part, prm.n, mod);
    }
    std::fflush(stdout);
    return finish_run(status, rec, me);
}

}  // namespace LIFT_BUILD
}  // namespace lift
