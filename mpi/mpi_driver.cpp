#include "mpi/mpi_driver.hpp"

#include "driver/driver.hpp"
#include "driver/problem.hpp"
#include "mpi/product_part.hpp"
#include "mpi/rank_images.hpp"
#include "poly/random.hpp"

#include <cstdio>

namespace lift::inline LIFT_BUILD {

namespace {

// What rank 0 settles before any work: how the run goes on (-1) or its exit status, and the
// parameters.
struct Start {
    int status = -1;
    Params prm{};
};

Start settle_parameters(int argc, char** argv, const Ranks& me) {
    Start start;
    if (me.root()) {
        char ranks_line[48];
        std::snprintf(ranks_line, sizeof ranks_line, "MPI ranks = %d;", me.size);
        start.status = read_parameters(argc, argv, &start.prm, ranks_line);
        std::fflush(stdout);
    } else {
        seed_random();
    }
    broadcast(start);
    return start;
}

}  // namespace

int mpi_main(int argc, char** argv, const Ranks& me) {
    const Start start = settle_parameters(argc, argv, me);
    if (start.status >= 0) return start.status;
    const Params& prm = start.prm;

    // Every rank draws f, g and their images; each forms its own part of A.
    TestFactors fg = draw_factors(prm);
    ProductPart part = form_product_part(fg.f.view(), fg.g.view(), prm.n, prm.p, prm.NumCores, me);
    if (me.root()) print_product(part.seconds, part.total, prm.n, part.degA);

    // The lifting: rank 0 runs QLIFT on the images the ranks make together and alone prints.
    int status = 0;
    if (me.root()) {
        SparsePoly fi = image_at_alpha(fg.f, prm.n, prm.d, prm.p);
        SparsePoly gi = image_at_alpha(fg.g, prm.n, prm.d, prm.p);
        LiftedFactors lifted;
        int result = 0;
        {
            const QliftInput in{prm.NumCores,
                                part.A.coef.get(),
                                part.A.mons.get(),
                                part.total,
                                fi.coef.get(),
                                fi.mons.get(),
                                fi.t,
                                gi.coef.get(),
                                gi.mons.get(),
                                gi.t,
                                prm.n,
                                static_cast<std::int64_t>(kAlpha),
                                prm.p,
                                part.degA};
            RankImages A(prm.NumCores, part, prm.n, prm.p, me);
            result = QLIFT(in, A, &lifted);
            A.finish();
        }
        status = report_lifting(prm, result, lifted, fg.f.view(), fg.g.view(), part.total);
    } else {
        serve_images(prm.NumCores, part, prm.n, prm.p);
    }
    std::fflush(stdout);
    return agree_on_status(status);
}

}  // namespace lift::inline LIFT_BUILD
