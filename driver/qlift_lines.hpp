// QLIFT's lines: the one formatter of the events of QLIFT and of its trivariate and bivariate
// liftings (lift/qlift_events.hpp), for every program that prints them (liftseq, liftpar,
// liftmpi's rank 0) and for the library's progress lines (api/).
#pragma once

#include "lift/qlift_events.hpp"
#include "runtime/build.hpp"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace lift {
inline namespace LIFT_BUILD {

// Writes every event as the benchmark's line(s) for it to `out` (standard output in the
// programs), as it comes: a line that QLIFT completes only after a long step is written in two
// parts, so that what was written before an interruption or a fatal error is what it was.
class QliftPrinter final : public QliftEvents {
public:
    explicit QliftPrinter(std::FILE* out = stdout) noexcept : out_(out) {}
    // Hands every line to `line` instead, whole and without its newline, once it is complete
    // (the lines of the liftings that have no newline of their own run on into the next); a
    // line still open at the end is handed over by the destructor.
    explicit QliftPrinter(std::function<void(std::string_view)> line);
    QliftPrinter(const QliftPrinter&) = delete;
    QliftPrinter& operator=(const QliftPrinter&) = delete;
    ~QliftPrinter() override;

    void started(int j, std::int64_t p, std::int64_t alpha, int NumCores) override;
    void degrees(const QliftDegrees& d) override;
    void a_degrees(std::span<const int> D) override;
    void support_groups(int sfmax, int sgmax) override;
    void points_drawn(std::span<const std::int64_t> beta) override;
    void points_collide(ImageFactorName factor) override;
    void points_rejected() override;
    void prepared(double init, double sort) override;
    void images_begin(int dax, int day, int daz, int m) override;
    void image_begins(int i, int s) override;
    void image_sizes(const ImageSizes& sizes) override;
    void image_failed() override;
    void solve_begins(int s) override;
    void f_systems(std::span<const int> sizes) override;
    void g_systems(std::span<const int> sizes) override;
    void solved(std::span<const int> f_terms, std::span<const int> g_terms) override;
    void timing(const QliftFigures& figures) override;
    void finished() override;

    void primitive_element(std::int64_t p, std::int64_t g) override;
    void hensel1_degrees_differ() override;
    void hensel1_leading_coefficient_y() override;
    void hensel1_common_factor() override;
    void hensel1_not_ended(int dy) override;
    void hensel1_sum_above_dx() override;
    void diosol_degrees_wrong(int dA, int dB, int dE, int dS) override;
    void diosol_division_failed() override;
    void hensel2_slot_tables_too_small(int dx, int dy, int dz) override;
    void hensel2_interpolation_incomplete(int images) override;
    void hensel2_no_point_left(int image) override;
    void hensel2_failure_limit(int failures) override;

private:
    void put(const char* text);
    [[gnu::format(printf, 2, 3)]] void putf(const char* format, ...);
    // "[v0, v1, ...]", no newline.
    void vecprint32s(std::span<const int> v);

    std::FILE* out_ = nullptr;
    std::function<void(std::string_view)> line_;
    std::string open_;  // the line begun, for line_
};

}  // namespace LIFT_BUILD
}  // namespace lift
