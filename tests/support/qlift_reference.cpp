#include "tests/support/qlift_reference.hpp"

#include "base/random.hpp"
#include "sparse/randpoly.hpp"
#include "tests/support/output_lines.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <utility>

namespace lift::test {

namespace {

using Exps = std::vector<std::int64_t>;

// The value of the monomial's part in x3 ... x_last at x_v = beta[v - 3].
std::uint64_t value_at(const Exps& e, int last, std::span<const std::uint64_t> beta, std::int64_t p) {
    std::uint64_t v = 1;
    for (int u = 3; u <= last; ++u)
        v = mul_mod(v, pow_mod(beta[static_cast<std::size_t>(u - 3)], static_cast<std::uint64_t>(e[u - 1]), p), p);
    return v;
}

// Reads the lines of one call in order; a line that is not there reads as empty and fails.
class LineReader {
public:
    LineReader(const std::vector<std::string>& lines, std::size_t at) : lines_(lines), at_(at) {}

    [[nodiscard]] std::size_t at() const { return at_; }
    [[nodiscard]] bool starts_with(const std::string& prefix) const {
        return at_ < lines_.size() && lines_[at_].starts_with(prefix);
    }
    const std::string& next() {
        static const std::string kNone;
        if (at_ >= lines_.size()) {
            ADD_FAILURE() << "the QLIFT lines end early, after line " << at_;
            return kNone;
        }
        return lines_[at_++];
    }
    // The next line, which must be `want`.
    void expect(const std::string& want) {
        const std::size_t n = at_ + 1;
        EXPECT_EQ(next(), want) << "line " << n;
    }
    // The values of the next line, which must begin with `prefix`.
    std::map<std::string, std::string> values(const std::string& prefix) {
        const std::size_t n = at_ + 1;
        const std::string& l = next();
        EXPECT_TRUE(l.starts_with(prefix)) << "line " << n << ": \"" << l << "\", wanted \"" << prefix << "...\"";
        return labelled_values(l);
    }

private:
    const std::vector<std::string>& lines_;
    std::size_t at_;
};

// Checks that the labelled values of a line are the wanted integers (as decimal text).
void expect_values(const std::map<std::string, std::string>& got,
                   std::initializer_list<std::pair<const char*, long long>> want, std::size_t line) {
    for (const auto& [label, value] : want) {
        const auto it = got.find(label);
        if (it == got.end())
            ADD_FAILURE() << "line " << line << ": no value labelled " << label;
        else
            EXPECT_EQ(it->second, std::to_string(value)) << "line " << line << ": " << label;
    }
}

// The values of a timing line must all be masked figures.
void expect_masked(const std::map<std::string, std::string>& values, std::initializer_list<const char*> labels,
                   std::size_t line) {
    for (const char* label : labels) {
        const auto it = values.find(label);
        EXPECT_TRUE(it != values.end() && it->second.starts_with("%") && it->second.find(".3f") != std::string::npos)
            << "line " << line << ": " << label << " is not a time figure";
    }
}

}  // namespace

LiftProblem make_lift_problem(int j, std::int64_t p, SparseMap f, SparseMap g) {
    LiftProblem P{j, p, std::move(f), std::move(g), {}, {}, {}};
    P.A = naive_mul(P.f, P.g, p);
    P.f0 = naive_eval_last(P.f, j, kLiftAlpha, p);
    P.g0 = naive_eval_last(P.g, j, kLiftAlpha, p);
    return P;
}

LiftProblem drawn_problem(int n, int d, int nf, int ng, std::int64_t p) {
    seed_random();
    const std::vector<int> D(static_cast<std::size_t>(n), d);
    auto draw = [&](int t) {
        std::vector<std::uint64_t> c(static_cast<std::size_t>(t));
        std::vector<std::int64_t> m(c.size());
        randpoly64s(n, D.data(), t, c.data(), m.data(), Modulus(static_cast<std::uint64_t>(p)));
        return to_map(c, m, p);
    };
    SparseMap f = draw(nf);
    SparseMap g = draw(ng);
    return make_lift_problem(n, p, std::move(f), std::move(g));
}

int degree(const SparseMap& P, int nv, int v) {
    int d = -1;
    for (const auto& [mon, c] : P) d = std::max(d, static_cast<int>(unpack(mon, nv)[static_cast<std::size_t>(v - 1)]));
    return d;
}

std::vector<int> group_sizes(const SparseMap& P, int nv) {
    std::map<std::pair<std::int64_t, std::int64_t>, int> groups;
    for (const auto& [mon, c] : P) {
        const Exps e = unpack(mon, nv);
        ++groups[{e[0], e[1]}];
    }
    std::vector<int> sizes;
    for (const auto& [key, size] : groups) sizes.push_back(size);
    return sizes;
}

bool distinct_in_groups(const SparseMap& P, int nv, std::span<const std::uint64_t> beta, std::int64_t p) {
    std::map<std::pair<std::int64_t, std::int64_t>, std::vector<std::uint64_t>> values;
    for (const auto& [mon, c] : P) {
        const Exps e = unpack(mon, nv);
        values[{e[0], e[1]}].push_back(value_at(e, nv, beta, p));
    }
    for (auto& [key, v] : values) {
        std::sort(v.begin(), v.end());
        if (std::adjacent_find(v.begin(), v.end()) != v.end()) return false;
    }
    return true;
}

std::vector<int> image_term_counts(const SparseMap& P, int nv, int last, std::span<const std::uint64_t> beta, int s,
                                   std::int64_t p) {
    // Per monomial in the variables kept: its terms' coefficients and the values of their
    // evaluated parts; the term's value in image i is c * value^i.
    std::map<Exps, std::vector<std::pair<std::uint64_t, std::uint64_t>>> kept;
    for (const auto& [mon, c] : P) {
        const Exps e = unpack(mon, nv);
        Exps k = {e[0], e[1]};
        for (int u = last + 1; u <= nv; ++u) k.push_back(e[static_cast<std::size_t>(u - 1)]);
        kept[k].emplace_back(c, value_at(e, last, beta, p));
    }
    std::vector<int> counts(static_cast<std::size_t>(s), 0);
    for (auto& [k, terms] : kept) {
        std::vector<std::uint64_t> power(terms.size(), 1);
        for (int i = 0; i < s; ++i) {
            std::uint64_t sum = 0;
            for (std::size_t t = 0; t < terms.size(); ++t) {
                power[t] = mul_mod(power[t], terms[t].second, p);
                sum = add_mod(sum, mul_mod(terms[t].first, power[t], p), p);
            }
            if (sum != 0) ++counts[static_cast<std::size_t>(i)];
        }
    }
    return counts;
}

std::vector<int> terms_per_power(const SparseMap& P, int j) {
    std::vector<int> n(static_cast<std::size_t>(degree(P, j, j) + 1), 0);
    for (const auto& [mon, c] : P) ++n[static_cast<std::size_t>(unpack(mon, j)[static_cast<std::size_t>(j - 1)])];
    return n;
}

bool within_image_support(const SparseMap& P, const SparseMap& P0, int j) {
    for (const auto& [mon, c] : P) {
        Exps e = unpack(mon, j);
        e.pop_back();
        if (!P0.contains(pack(e))) return false;
    }
    return true;
}

std::int64_t smallest_primitive_element(std::int64_t p) {
    std::vector<std::uint64_t> q;  // the distinct primes of p - 1
    std::uint64_t m = static_cast<std::uint64_t>(p) - 1;
    for (std::uint64_t d = 2; d * d <= m; ++d) {
        if (m % d != 0) continue;
        q.push_back(d);
        while (m % d == 0) m /= d;
    }
    if (m > 1) q.push_back(m);
    for (std::uint64_t g = 2;; ++g) {
        if (std::all_of(q.begin(), q.end(),
                        [&](std::uint64_t r) { return pow_mod(g, (static_cast<std::uint64_t>(p) - 1) / r, p) != 1; }))
            return static_cast<std::int64_t>(g);
    }
}

QliftLines check_qlift_lines(const std::vector<std::string>& lines, std::size_t begin, const LiftProblem& P,
                             int cores) {
    const int j = P.j;
    const std::int64_t p = P.p;
    LineReader in(lines, begin);
    auto line_no = [&] { return in.at() + 1; };

    // The call, the degrees of f0, g0 and A.
    std::size_t n = line_no();
    expect_values(
        in.values("QLIFT:  j="),
        {{"j", j}, {"n", j - 3}, {"p", p}, {"alpha", static_cast<long long>(kLiftAlpha)}, {"NumCores", cores}}, n);
    const int df1 = degree(P.f0, j - 1, 1), df2 = degree(P.f0, j - 1, 2);
    const int dg1 = degree(P.g0, j - 1, 1), dg2 = degree(P.g0, j - 1, 2);
    const int dax = degree(P.A, j, 1), day = degree(P.A, j, 2), daz = degree(P.A, j, j);
    n = line_no();
    expect_values(in.values("deg(f,x1)="), {{"deg(f,x1)", df1}, {"deg(f,x2)", df2}}, n);
    n = line_no();
    expect_values(in.values("deg(g,x1)="), {{"deg(g,x1)", dg1}, {"deg(g,x2)", dg2}}, n);
    n = line_no();
    expect_values(in.values("deg(a,x1)="), {{"deg(a,x1)", dax}, {"deg(a,x2)", day}, {"deg(a,xj)", daz}}, n);
    n = line_no();
    {
        // Labelled from 0: " deg(A,x<i>)" shows the degree in x(i+1).
        const auto values = in.values(" deg(A,x0)=");
        EXPECT_EQ(values.size(), static_cast<std::size_t>(j)) << "line " << n;
        for (int i = 0; i < j; ++i)
            expect_values(values, {{format("deg(A,x%d)", i).c_str(), degree(P.A, j, i + 1)}}, n);
    }

    // The support groups and the number of images.
    const std::vector<int> sf = group_sizes(P.f0, j - 1), sg = group_sizes(P.g0, j - 1);
    const int sfmax = sf.empty() ? 0 : *std::max_element(sf.begin(), sf.end());
    const int sgmax = sg.empty() ? 0 : *std::max_element(sg.begin(), sg.end());
    const int s = std::max(sfmax, sgmax);
    n = line_no();
    expect_values(in.values("QLIFT:  sfmax ="), {{"sfmax", sfmax}, {"sgmax", sgmax}}, n);

    // Up to three choices of points: each is accepted exactly when the monomials of every
    // group of f0, and then of g0, take distinct values at it.
    std::vector<std::uint64_t> beta;
    for (int attempt = 1;; ++attempt) {
        in.expect(" QLIFT BETA ");
        n = line_no();
        expect_values(in.values("QLIFT:  n="), {{"n", j - 3}}, n);
        beta.clear();
        for (int v = 3; v < j; ++v) {
            n = line_no();
            const auto values = in.values(format(" beta[%d]=", v));
            const auto b = values.find(format("beta[%d]", v));
            beta.push_back(b == values.end() ? 0 : std::stoull(b->second));
            EXPECT_TRUE(beta.back() >= 2 && beta.back() < static_cast<std::uint64_t>(p)) << "line " << n;
        }
        in.expect(" QLIFT evalinit(f) ");
        if (!distinct_in_groups(P.f0, j - 1, beta, p)) {
            in.expect("  supp(f) evals not distinct");
        } else if (!distinct_in_groups(P.g0, j - 1, beta, p)) {
            in.expect("  supp(g) evals not distinct");
        } else {
            in.expect(" QLIFT supp(f) & supp(g) are distinct");
            break;
        }
        if (attempt == 3) {
            in.expect("QLIFT  FAILED");
            return {in.at(), PrintedEnd::kPointsRejected, 0};
        }
    }
    for (const char* label : {"INITTIME", "SORTTIME"}) {
        n = line_no();
        expect_masked(in.values(format(" %s=", label)), {label}, n);
    }

    // The images: A's in x1, x2 and xj, those of f0 and g0 in x1 and x2; m bounds the terms
    // of A's images by the monomials A's degrees allow, and by A's terms.
    const long long m = std::min<long long>(static_cast<long long>(P.A.size()),
                                            static_cast<long long>(dax + 1) * (day + 1) * (daz + 1));
    n = line_no();
    expect_values(in.values("QLIFT:  dax="), {{"dax", dax}, {"day", day}, {"daz", daz}, {"m", m}}, n);
    const auto nA = image_term_counts(P.A, j, j - 1, beta, s, p);
    const auto nf = image_term_counts(P.f0, j - 1, j - 1, beta, s, p);
    const auto ng = image_term_counts(P.g0, j - 1, j - 1, beta, s, p);
    for (int i = 1; i <= s; ++i) {
        n = line_no();
        const std::string& l = in.next();
        std::istringstream head(l.starts_with("QLIFT: image ") ? l.substr(13) : "");
        int image = 0, of = 0;
        std::string word;
        head >> image >> word >> of;
        EXPECT_TRUE(image == i && word == "of" && of == s) << "line " << n << ": \"" << l << "\"";
        const auto k = static_cast<std::size_t>(i - 1);
        expect_values(labelled_values(l),
                      {{"#A", static_cast<long long>(P.A.size())},
                       {"#Ak", nA[k]},
                       {"#f", static_cast<long long>(P.f0.size())},
                       {"#fk", nf[k]},
                       {"#g", static_cast<long long>(P.g0.size())},
                       {"#gk", ng[k]}},
                      n);
        // The messages of the trivariate lifting of this image.
        while (in.starts_with("Hensel1: ") || in.starts_with("Hensel2: ") || in.starts_with("First primitive")) {
            n = line_no();
            const std::string& msg = in.next();
            if (!msg.starts_with("First primitive element for p=")) continue;
            std::istringstream words(msg.substr(30));
            long long q = 0, g = 0;
            words >> q >> word >> g;
            EXPECT_TRUE(q == p && word == "is" && g == smallest_primitive_element(p)) << "line " << n;
        }
        if (in.starts_with("HenselLift2 failed!")) {
            in.next();
            return {in.at(), PrintedEnd::kLiftingFailed, i};
        }
    }

    // The systems, one per group and power of xj, and the terms per power of xj of the lifted
    // factors: those of f and g when the support of every coefficient of f and g lies in that
    // of its image (otherwise the lifting cannot find f and g, and the counts are stored).
    n = line_no();
    expect_values(in.values("SOLVE:  s ="), {{"s", s}}, n);
    for (const auto& [label, sizes] : {std::pair{"F: system sizes = ", &sf}, std::pair{"G: system sizes = ", &sg}}) {
        in.expect("");
        n = line_no();
        EXPECT_EQ(listed_ints(in.next(), label), *sizes) << "line " << n;
    }
    in.expect("");
    in.expect("QLIFT:  solve memory freed");
    const bool sparse = within_image_support(P.f, P.f0, j) && within_image_support(P.g, P.g0, j);
    for (const auto& [label, factor] : {std::pair{"FN = ", &P.f}, std::pair{"GN = ", &P.g}}) {
        n = line_no();
        const auto counts = listed_ints(in.next(), label);
        if (sparse) {
            EXPECT_EQ(counts, terms_per_power(*factor, j)) << "line " << n;
        }
    }
    n = line_no();
    const auto timing = in.values("QLIFT(s=");
    expect_values(timing, {{"QLIFT(s", s}}, n);
    expect_masked(timing, {"Time", "Hen2", "Sort", "Eval", "Solve", "Horner", "Init", "Initfg"}, n);
    in.expect("QLIFT: memory cleanup done");
    return {in.at(), PrintedEnd::kLifted, s};
}

}  // namespace lift::test
