#include "driver/driver.hpp"

#include "driver/args.hpp"
#include "driver/problem.hpp"
#include "lift/qlift.hpp"
#include "poly/random.hpp"
#include "runtime/task.hpp"

#include <cstdio>
#include <cstdlib>

namespace lift::inline LIFT_BUILD {

int read_parameters(int argc, char** argv, Params* out, const char* after_cores) {
    seed_random();
    if (wants_help(argc, argv)) {
        print_help();
        return 0;
    }

    std::int64_t slot[kSlots];
    parse_slots(argc, argv, slot);

    const Params prm = settle_params(slot);  // liftseq: slot 1 is 1
    if constexpr (kParallel) {
        std::printf("NumCores = %d;\n", prm.NumCores);
        if (after_cores != nullptr) std::printf("%s\n", after_cores);
    }
    if (prm.n < 2) {
        std::printf("%s\n", kFewVariables);
        return 1;
    }
    if (!check_limits(argc, slot, prm)) return 1;

    std::printf("n=%d  d=%d  #f=%d  #g=%d\n", prm.n, prm.d, prm.nf, prm.ng);
    std::printf("p := %lld;\n", static_cast<long long>(prm.p));
    *out = prm;
    return -1;
}

int report_lifting(const Params& prm, int result, LiftedFactors& lifted, SparseView f, SparseView g, int tA) {
    // A lifting that ran to its end is checked against the factors it should have found.
    bool correct = true;
    if (result == 2) {
        correct = same_polynomial(lifted.f, f, prm.p) && same_polynomial(lifted.g, g, prm.p);
        std::printf(correct ? "CHECK: lifted f and g equal the factors of A\n"
                            : "CHECK FAILED: lifted f and g differ from the factors of A\n");
    }

    std::printf("n=%d  d=%d  t=%d  NumCores = %d;\n", prm.n, prm.d, f.size(), prm.NumCores);
    std::printf("#f=%d  #g=%d  #a=%d\n", f.size(), g.size(), tA);
    std::printf("exiting\n");
    return correct ? 0 : 1;
}

int par_main(int argc, char** argv) {
    Params prm{};
    if (const int status = read_parameters(argc, argv, &prm); status >= 0) return status;

    // f, g, A = f*g and the images of f and g at x_n = 3; kept to the end of the run.
    // QLIFT reorders A and overwrites the images' coefficients; f and g stay as built.
    TestProblem prob = build_test_problem(prm);
    print_test_problem(prob);

    // The lifting, a child task in liftpar.
    LiftedFactors lifted;
    int result = 0;
    {
        TaskGroup tg;
        tg.spawn([&] {
            result = QLIFT(prm.NumCores, prob.A.coef.get(), prob.A.mons.get(), prob.A.t, prob.fi.coef.get(),
                           prob.fi.mons.get(), prob.fi.t, prob.gi.coef.get(), prob.gi.mons.get(), prob.gi.t, prm.n,
                           static_cast<std::int64_t>(kAlpha), prm.p, &lifted);
        });
        tg.wait();
    }
    return report_lifting(prm, result, lifted, prob.f.view(), prob.g.view(), prob.A.t);
}

}  // namespace lift::inline LIFT_BUILD
