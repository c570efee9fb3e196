#include "driver/qlift_lines.hpp"

namespace lift {
inline namespace LIFT_BUILD {

void QliftPrinter::vecprint32s(std::span<const int> v) {
    std::fputc('[', out_);
    for (std::size_t i = 0; i < v.size(); ++i) std::fprintf(out_, i + 1 < v.size() ? "%d, " : "%d", v[i]);
    std::fputc(']', out_);
}

void QliftPrinter::started(int j, std::int64_t p, std::int64_t alpha, int NumCores) {
    std::fprintf(out_, "QLIFT:  j=%d  n=%d  p=%lld  alpha=%lld  NumCores=%d\n", j, j - 3, static_cast<long long>(p),
                 static_cast<long long>(alpha), NumCores);
}

void QliftPrinter::degrees(const QliftDegrees& d) {
    std::fprintf(out_, "deg(f,x1)=%d  deg(f,x2)=%d\n", d.df1, d.df2);
    std::fprintf(out_, "deg(g,x1)=%d  deg(g,x2)=%d\n", d.dg1, d.dg2);
    std::fprintf(out_, "deg(a,x1)=%d  deg(a,x2)=%d  deg(a,xj)=%d\n", d.da1, d.da2, d.daz);
}

void QliftPrinter::a_degrees(std::span<const int> D) {
    for (std::size_t i = 0; i < D.size(); ++i) std::fprintf(out_, " deg(A,x%d)=%d ", static_cast<int>(i), D[i]);
    std::fputc('\n', out_);
}

void QliftPrinter::support_groups(int sfmax, int sgmax) {
    std::fprintf(out_, "QLIFT:  sfmax = %d  sgmax = %d\n", sfmax, sgmax);
}

void QliftPrinter::points_drawn(std::span<const std::int64_t> beta) {
    std::fputs(" QLIFT BETA \n", out_);
    std::fprintf(out_, "QLIFT:  n=%d\n", static_cast<int>(beta.size()));
    for (std::size_t u = 0; u < beta.size(); ++u)
        std::fprintf(out_, " beta[%d]=%lld\n", static_cast<int>(u) + 3, static_cast<long long>(beta[u]));
    std::fputs(" QLIFT evalinit(f) \n", out_);
}

void QliftPrinter::points_collide(ImageFactorName factor) {
    std::fputs(factor == ImageFactorName::kF ? "  supp(f) evals not distinct\n" : "  supp(g) evals not distinct\n",
               out_);
}

void QliftPrinter::points_rejected() { std::fputs("QLIFT  FAILED\n", out_); }

void QliftPrinter::prepared(double init, double sort) {
    std::fputs(" QLIFT supp(f) & supp(g) are distinct\n", out_);
    std::fprintf(out_, " INITTIME=%10.3f\n", init);
    std::fprintf(out_, " SORTTIME=%10.3f\n", sort);
}

void QliftPrinter::images_begin(int dax, int day, int daz, int m) {
    std::fprintf(out_, "QLIFT:  dax=%d  day=%d  daz=%d  m=%d\n", dax, day, daz, m);
}

void QliftPrinter::image_begins(int i, int s) { std::fprintf(out_, "QLIFT: image %d of %d  : ", i + 1, s); }

void QliftPrinter::image_sizes(const ImageSizes& z) {
    std::fprintf(out_, "QLIFT: #A=%d  #Ak=%d  #f=%d  #fk=%d  #g=%d  #gk=%d\n", z.nA, z.nAk, z.nf, z.nfk, z.ng, z.ngk);
}

void QliftPrinter::image_failed() { std::fputs("HenselLift2 failed!\n", out_); }

void QliftPrinter::solve_begins(int s) { std::fprintf(out_, "SOLVE:  s = %d\n", s); }

void QliftPrinter::f_systems(std::span<const int> sizes) {
    std::fputs("\nF: system sizes = ", out_);
    vecprint32s(sizes);
}

void QliftPrinter::g_systems(std::span<const int> sizes) {
    std::fputs("\n\nG: system sizes = ", out_);
    vecprint32s(sizes);
    std::fputs("\n\n", out_);
}

void QliftPrinter::solved(std::span<const int> f_terms, std::span<const int> g_terms) {
    std::fputs("QLIFT:  solve memory freed\n", out_);
    std::fputs("FN = ", out_);
    vecprint32s(f_terms);
    std::fputs("\nGN = ", out_);
    vecprint32s(g_terms);
    std::fputc('\n', out_);
}

void QliftPrinter::timing(const QliftFigures& F) {
    std::fprintf(out_,
                 "QLIFT(s=%d) Time=%9.3fs  Hen2=%8.3fs  Sort=%7.3f  Eval=%8.3f  Solve=%7.3f  Horner=%7.3f  Init=%7.3f  "
                 "Initfg=%7.3f",
                 F.s, F.time, F.hen2, F.sort, F.eval, F.solve, F.horner, F.init, F.initfg);
    if (F.wait >= 0) std::fprintf(out_, "  Wait=%8.3f", F.wait);
    std::fputc('\n', out_);
}

void QliftPrinter::finished() { std::fputs("QLIFT: memory cleanup done\n", out_); }

void QliftPrinter::primitive_element(std::int64_t p, std::int64_t g) {
    std::fprintf(out_, "First primitive element for p=%lld is %lld\n", static_cast<long long>(p),
                 static_cast<long long>(g));
}

// The bivariate lifting's lines; the first has no newline.
void QliftPrinter::hensel1_degrees_differ() { std::fputs("error in HenselLift1: df+dg <> deg(A,x)", out_); }

void QliftPrinter::hensel1_leading_coefficient_y() {
    std::fputs("Hensel1: leading coefficient in x depends on y\n", out_);
}

void QliftPrinter::hensel1_common_factor() { std::fputs("Hensel1: deg(G)>0\n", out_); }

void QliftPrinter::hensel1_not_ended(int dy) {
    std::fprintf(out_, "Hensel1: lifting did not end within dy=%d steps\n", dy);
}

// No newline either.
void QliftPrinter::hensel1_sum_above_dx() { std::fputs("Error in FFT eval/interp degree too big", out_); }

void QliftPrinter::diosol_degrees_wrong(int dA, int dB, int dE, int dS) {
    std::fprintf(out_, "poldiosol64s: degrees wrong: da=%d db=%d dc=%d ds=%d\n", dA, dB, dE, dS);
}

void QliftPrinter::diosol_division_failed() { std::fputs("poldiosol64s: division failed\n", out_); }

void QliftPrinter::hensel2_slot_tables_too_small(int dx, int dy, int dz) {
    std::fprintf(out_, "Hensel2: slot tables too small for degrees %d %d %d.\n", dx, dy, dz);
}

void QliftPrinter::hensel2_interpolation_incomplete(int images) {
    std::fprintf(out_, "Hensel2: interpolation incomplete after %d images.\n", images);
}

void QliftPrinter::hensel2_no_point_left(int image) {
    std::fprintf(out_, "Hensel2: no point of Z_p left for image %d.\n", image);
}

void QliftPrinter::hensel2_failure_limit(int failures) {
    std::fprintf(out_, "Hensel2: Hensel 1 failed %d times.\n", failures);
}

}  // namespace LIFT_BUILD
}  // namespace lift
