// A sink that records the events of a QLIFT call (lift/qlift_events.hpp), those of its
// liftings included, as entries "name(a, b)" (tests/support/recorded_events.hpp); the figures
// reported are kept as the last values. Header only, for the build that includes it.
#pragma once

#include "lift/qlift_events.hpp"
#include "tests/support/recorded_events.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <span>
#include <string>
#include <vector>

namespace lift::test {

class RecordedQliftEvents final : public Recording<QliftEvents> {
public:
    double init = -1, sort = -1;  // of prepared
    QliftFigures figures;         // of timing
    int timings = 0;              // timing calls

    void started(int j, std::int64_t p, std::int64_t alpha, int NumCores) override {
        add("started", j, p, alpha, NumCores);
    }
    void degrees(const QliftDegrees& d) override { add("degrees", d.df1, d.df2, d.dg1, d.dg2, d.da1, d.da2, d.daz); }
    void a_degrees(std::span<const int> D) override { add("a_degrees", D); }
    void support_groups(int sfmax, int sgmax) override { add("support_groups", sfmax, sgmax); }
    void points_drawn(std::span<const std::int64_t> beta) override { add("points_drawn", beta); }
    void points_collide(ImageFactorName factor) override {
        add(factor == ImageFactorName::kF ? "points_collide_f" : "points_collide_g");
    }
    void points_rejected() override { add("points_rejected"); }
    void prepared(double i, double s) override {
        init = i;
        sort = s;
        add("prepared");
    }
    void images_begin(int dax, int day, int daz, int m) override { add("images_begin", dax, day, daz, m); }
    void image_begins(int i, int s) override { add("image_begins", i, s); }
    void image_sizes(const ImageSizes& z) override { add("image_sizes", z.nA, z.nAk, z.nf, z.nfk, z.ng, z.ngk); }
    void image_failed() override { add("image_failed"); }
    void solve_begins(int s) override { add("solve_begins", s); }
    void f_systems(std::span<const int> sizes) override { add("f_systems", sizes); }
    void g_systems(std::span<const int> sizes) override { add("g_systems", sizes); }
    void solved(std::span<const int> f_terms, std::span<const int> g_terms) override {
        add("solved", f_terms, g_terms);
    }
    void timing(const QliftFigures& F) override {
        figures = F;
        ++timings;
        add("timing", F.s);
    }
    void finished() override { add("finished"); }

    // The entries whose name starts with `name`.
    [[nodiscard]] std::vector<std::string> named(const std::string& name) const {
        std::vector<std::string> out;
        std::copy_if(events.begin(), events.end(), std::back_inserter(out),
                     [&](const std::string& e) { return e.starts_with(name); });
        return out;
    }
};

}  // namespace lift::test
