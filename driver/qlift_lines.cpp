/*
 * Turns the events of the lifting into the text lines that users and programs read. An event
 * method formats its values and sends them through put or putf, and these two alone know where the
 * text goes. With a FILE the text is written at once; without one it gathers in open_ until a
 * newline arrives, and the line is then handed to line_. An event may therefore end in the middle
 * of a line and leave a later event or the destructor to complete it, so the newlines in the
 * strings matter as much as the words.
 */
#include "driver/qlift_lines.hpp"

#include <cstdarg>
#include <utility>

namespace lift {
inline namespace LIFT_BUILD {

// out_ keeps its default of nullptr here, and that null is what makes put and putf gather lines
// for line_ instead of writing to a FILE.
QliftPrinter::QliftPrinter(std::function<void(std::string_view)> line) : line_(std::move(line)) {}

QliftPrinter::~QliftPrinter() {
    // open_ can hold text only when lines are handed to line_, since put returns before touching
    // it when there is a FILE.
    if (open_.empty()) return;
    try {
        line_(open_);
    } catch (...) {  // a destructor does not throw: the last piece is lost instead
    }
}

// Without a FILE the text is cut at its newlines, so one call may hand over no line, one or
// several. A newline met while open_ is empty hands over an empty line, which keeps the blank
// lines of the output.
void QliftPrinter::put(const char* text) {
    if (out_ != nullptr) {
        std::fputs(text, out_);
        return;
    }
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c != '\n') {
            open_ += *c;
            continue;
        }
        // The view points into open_, which is cleared right after, so a receiver that keeps the
        // line must copy it. If line_ throws, open_ still holds the line.
        line_(open_);
        open_.clear();
    }
}

void QliftPrinter::putf(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    if (out_ != nullptr) {
        std::vfprintf(out_, format, args);
    } else {
        char text[256];  // the longest piece, the timing line, has fewer than 200 characters
        std::vsnprintf(text, sizeof text, format, args);
        // Going through put keeps the splitting at newlines in one place, so a formatted piece may
        // hold newlines or end without one.
        put(text);
    }
    va_end(args);
}

void QliftPrinter::vecprint32s(std::span<const int> v) {
    put("[");
    // The test i + 1 < v.size() leaves the comma off the last element: {4, 7} gives "[4, 7]" and
    // an empty span gives "[]". Each element is its own putf, so the length of the list is not
    // bound by the buffer there.
    for (std::size_t i = 0; i < v.size(); ++i) putf(i + 1 < v.size() ? "%d, " : "%d", v[i]);
    put("]");
}

void QliftPrinter::started(int j, std::int64_t p, std::int64_t alpha, int NumCores) {
    // n is derived from j, not passed in: j=8 prints n=5. The casts are needed because
    // std::int64_t may be long, while %lld takes long long.
    putf("QLIFT:  j=%d  n=%d  p=%lld  alpha=%lld  NumCores=%d\n", j, j - 3, static_cast<long long>(p),
         static_cast<long long>(alpha), NumCores);
}

void QliftPrinter::degrees(const QliftDegrees& d) {
    putf("deg(f,x1)=%d  deg(f,x2)=%d\n", d.df1, d.df2);
    putf("deg(g,x1)=%d  deg(g,x2)=%d\n", d.dg1, d.dg2);
    putf("deg(a,x1)=%d  deg(a,x2)=%d  deg(a,xj)=%d\n", d.da1, d.da2, d.daz);
}

void QliftPrinter::a_degrees(std::span<const int> D) {
    // The variables are numbered from x0, and all entries share one line that the newline after
    // the loop ends.
    for (std::size_t i = 0; i < D.size(); ++i) putf(" deg(A,x%d)=%d ", static_cast<int>(i), D[i]);
    put("\n");
}

void QliftPrinter::support_groups(int sfmax, int sgmax) { putf("QLIFT:  sfmax = %d  sgmax = %d\n", sfmax, sgmax); }

void QliftPrinter::points_drawn(std::span<const std::int64_t> beta) {
    put(" QLIFT BETA \n");
    putf("QLIFT:  n=%d\n", static_cast<int>(beta.size()));
    // The printed index is the position plus 3, so the first point drawn appears as beta[3].
    for (std::size_t u = 0; u < beta.size(); ++u)
        putf(" beta[%d]=%lld\n", static_cast<int>(u) + 3, static_cast<long long>(beta[u]));
    put(" QLIFT evalinit(f) \n");
}

void QliftPrinter::points_collide(ImageFactorName factor) {
    put(factor == ImageFactorName::kF ? "  supp(f) evals not distinct\n" : "  supp(g) evals not distinct\n");
}

void QliftPrinter::points_rejected() { put("QLIFT  FAILED\n"); }

void QliftPrinter::prepared(double init, double sort) {
    put(" QLIFT supp(f) & supp(g) are distinct\n");
    putf(" INITTIME=%10.3f\n", init);
    putf(" SORTTIME=%10.3f\n", sort);
}

void QliftPrinter::images_begin(int dax, int day, int daz, int m) {
    putf("QLIFT:  dax=%d  day=%d  daz=%d  m=%d\n", dax, day, daz, m);
}

// i counts from 0 and is printed from 1: i=0 with s=4 gives "image 1 of 4". The line stays open,
// so the next event's text, such as the sizes or the failure, follows on it.
void QliftPrinter::image_begins(int i, int s) { putf("QLIFT: image %d of %d  : ", i + 1, s); }

void QliftPrinter::image_sizes(const ImageSizes& z) {
    putf("QLIFT: #A=%d  #Ak=%d  #f=%d  #fk=%d  #g=%d  #gk=%d\n", z.nA, z.nAk, z.nf, z.nfk, z.ng, z.ngk);
}

void QliftPrinter::image_failed() { put("HenselLift2 failed!\n"); }

void QliftPrinter::solve_begins(int s) { putf("SOLVE:  s = %d\n", s); }

void QliftPrinter::f_systems(std::span<const int> sizes) {
    // The leading newline ends whatever line is open, and the list is left without one of its own;
    // the newlines that begin g_systems end it.
    put("\nF: system sizes = ");
    vecprint32s(sizes);
}

void QliftPrinter::g_systems(std::span<const int> sizes) {
    // After f_systems has left "F: system sizes = [3, 2]" open, the first newline completes that
    // line and the second makes a blank one.
    put("\n\nG: system sizes = ");
    vecprint32s(sizes);
    put("\n\n");
}

void QliftPrinter::solved(std::span<const int> f_terms, std::span<const int> g_terms) {
    put("QLIFT:  solve memory freed\n");
    put("FN = ");
    vecprint32s(f_terms);
    put("\nGN = ");
    vecprint32s(g_terms);
    put("\n");
}

void QliftPrinter::timing(const QliftFigures& F) {
    putf(
        "QLIFT(s=%d) Time=%9.3fs  Hen2=%8.3fs  Sort=%7.3f  Eval=%8.3f  Solve=%7.3f  Horner=%7.3f  Init=%7.3f  "
        "Initfg=%7.3f",
        F.s, F.time, F.hen2, F.sort, F.eval, F.solve, F.horner, F.init, F.initfg);
    // A negative wait means there is no such figure, while 0 is a real one and is printed. The
    // figure must come before the newline below to stay on the timing line.
    if (F.wait >= 0) putf("  Wait=%8.3f", F.wait);
    put("\n");
}

void QliftPrinter::finished() { put("QLIFT: memory cleanup done\n"); }

void QliftPrinter::primitive_element(std::int64_t p, std::int64_t g) {
    putf("First primitive element for p=%lld is %lld\n", static_cast<long long>(p), static_cast<long long>(g));
}

// The bivariate lifting's lines; the first has no newline.
void QliftPrinter::hensel1_degrees_differ() { put("error in HenselLift1: df+dg <> deg(A,x)"); }

void QliftPrinter::hensel1_leading_coefficient_y() { put("Hensel1: leading coefficient in x depends on y\n"); }

void QliftPrinter::hensel1_common_factor() { put("Hensel1: deg(G)>0\n"); }

void QliftPrinter::hensel1_not_ended(int dy) { putf("Hensel1: lifting did not end within dy=%d steps\n", dy); }

// No newline either.
void QliftPrinter::hensel1_sum_above_dx() { put("Error in FFT eval/interp degree too big"); }

void QliftPrinter::diosol_degrees_wrong(int dA, int dB, int dE, int dS) {
    // The third value, dE, is printed under the label dc.
    putf("poldiosol64s: degrees wrong: da=%d db=%d dc=%d ds=%d\n", dA, dB, dE, dS);
}

void QliftPrinter::diosol_division_failed() { put("poldiosol64s: division failed\n"); }

void QliftPrinter::hensel2_slot_tables_too_small(int dx, int dy, int dz) {
    putf("Hensel2: slot tables too small for degrees %d %d %d.\n", dx, dy, dz);
}

void QliftPrinter::hensel2_interpolation_incomplete(int images) {
    putf("Hensel2: interpolation incomplete after %d images.\n", images);
}

void QliftPrinter::hensel2_no_point_left(int image) { putf("Hensel2: no point of Z_p left for image %d.\n", image); }

void QliftPrinter::hensel2_failure_limit(int failures) { putf("Hensel2: Hensel 1 failed %d times.\n", failures); }

}  // namespace LIFT_BUILD
}  // namespace lift
