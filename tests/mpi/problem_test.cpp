// liftmpi on problem files: rank 0 reads the file and sends the ranks their parts of A; the
// lifting lines are liftpar's for the same file, and a damaged file is refused by every rank.
#include "mpi/problem_part.hpp"
#include "mpi/product_split.hpp"
#include "tests/mpi/mpirun.hpp"
#include "tests/support/output_lines.hpp"
#include "tests/support/run_program.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace lift {
namespace {

namespace fs = std::filesystem;
using test::lines_of;

std::string slurp(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The lines from the degrees of A on, time figures masked, without liftmpi's Wait figure.
std::vector<std::string> lifting_lines(const std::string& out) {
    std::vector<std::string> lines;
    bool on = false;
    for (std::string line : lines_of(out)) {
        on = on || line.starts_with("deg(A):");
        if (!on) continue;
        if (const auto w = line.find("  Wait="); w != std::string::npos) line.erase(w);
        lines.push_back(test::mask_time_figures(line));
    }
    return lines;
}

// The bounds of the parts: each rank's terms of A within about #A/R, no kept word cut.
TEST(ProblemParts, BoundsCutAByKeptWord) {
    std::vector<std::uint64_t> coef;
    std::vector<std::int64_t> mons;
    const int n = 5, w = 63 / n;
    for (std::int64_t e1 = 0; e1 < 4; ++e1)
        for (std::int64_t e2 = 0; e2 < 5; ++e2)
            for (std::int64_t e3 = 0; e3 < 3; ++e3)
                for (std::int64_t e5 = 0; e5 < 3; ++e5) {
                    coef.push_back(1);
                    mons.push_back((e1 << (4 * w)) | (e2 << (3 * w)) | (e3 << (2 * w)) | e5);
                }
    for (const int ranks : {1, 2, 3, 7, 200}) {
        const std::vector<std::int64_t> b = kept_bounds({coef, mons}, n, ranks);
        ASSERT_EQ(b.size(), static_cast<std::size_t>(ranks) + 1);
        EXPECT_TRUE(std::is_sorted(b.begin(), b.end()));
        std::vector<int> count(ranks, 0);
        for (const std::int64_t m : mons) {
            const std::int64_t k = kept_key(m, n);
            ASSERT_GE(k, b.front());
            ASSERT_LT(k, b.back());
            ++count[std::upper_bound(b.begin() + 1, b.end() - 1, k) - (b.begin() + 1)];
        }
        const int each = static_cast<int>(mons.size()) / ranks, kept_weight = 3;  // terms per kept word
        for (const int c : count) EXPECT_LE(c, each + kept_weight + 1) << ranks;
    }
}

class MpiProblemFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("mpi_problem_files_" + std::to_string(getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    [[nodiscard]] std::string path(const std::string& name) const { return (dir_ / name).string(); }
    fs::path dir_;
};

// A problem written by liftpar, then lifted by liftmpi on 1 to 3 ranks: liftpar's lines, the
// same factors; and the same file without f and g, checked by the product.
TEST_F(MpiProblemFiles, LiftsTheFileAsLiftparDoes) {
    const std::string p = path("p.txt"), fg = path("fg.txt"), mfg = path("mfg.txt");
    const auto par = test::run_program(
        LIFTPAR_PATH, {"--write-problem", p, "--write-factors", fg, "2", "6", "3", "300", "200", "4294967311"});
    ASSERT_EQ(par.status, 0) << par.out;
    const auto again = test::run_program(LIFTPAR_PATH, {"--problem", p, "2"});
    ASSERT_EQ(again.status, 0) << again.out;
    for (const int ranks : {1, 3}) {
        SCOPED_TRACE(ranks);
        const auto r = test::run_liftmpi(ranks, {"--workers", "2", "--problem", p, "--write-factors", mfg, "2"});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(lifting_lines(r.out), lifting_lines(again.out));
        EXPECT_NE(r.out.find("MPI ranks = " + std::to_string(ranks) + ";\n"), std::string::npos);
        const std::string a = slurp(fg), b = slurp(mfg);
        EXPECT_EQ(a.substr(a.find("\np =")), b.substr(b.find("\np =")));
    }
    const std::string text = slurp(p), without = path("without.txt");
    std::ofstream(without) << text.substr(0, text.find("\nf =")) + "\n";
    const auto r = test::run_liftmpi(2, {"--workers", "2", "--problem", without, "2"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("CHECK: the product of the lifted f and g equals A\n"), std::string::npos) << r.out;
}

TEST_F(MpiProblemFiles, ADamagedFileIsRefusedOnEveryRank) {
    const std::string p = path("bad.txt");
    std::ofstream(p) << "p = 101; n = 4; alpha = 2;\nA = x1^2 + x1*x5;\nf0 = x1;\ng0 = x1;\n";
    test::RankSetup setup;
    setup.per_rank = true;
    const auto r = test::run_liftmpi(2, {"--problem", p, "2"}, setup);
    EXPECT_EQ(r.out,
              "NumCores = 2;\nMPI ranks = 2;\n" + p + ":2:15: in A, x5 is not one of the 4 variables x1 ... x4\n");
    EXPECT_EQ(r.rank_status, (std::vector<int>{1, 1}));
    const auto numbers = test::run_liftmpi(1, {"--problem", p, "2", "4"});
    EXPECT_EQ(numbers.status, 2);
    const auto written = test::run_liftmpi(1, {"--write-problem", path("w.txt"), "2", "4"});
    EXPECT_EQ(written.status, 2);  // liftmpi has no --write-problem
}

}  // namespace
}  // namespace lift
