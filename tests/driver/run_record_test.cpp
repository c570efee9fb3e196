// The JSON record of a run: its schema, its nulls, and writing it to a file or to standard output.
#include "driver/run_record.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "eval/run_pass.hpp"

#include <cpuid.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace lift {
namespace {

using nlohmann::json;

// A run that lifted to its end, every figure distinct so that a swap of two shows.
RunRecord full_record() {
    // version and clock are not set here, so they keep what the RunRecord constructor gives them,
    // and the tests compare them with the record's own fields instead of fixed text.
    RunRecord r;
    r.program = "liftpar";
    r.library = "";
    // p is 2^63 - 25, which needs 63 bits. A double holds 53, so a p that went through one would
    // come out as 2^63.
    r.n = 9, r.d = 7, r.nf = 5000, r.ng = 4000, r.p = 0x7fffffffffffffe7, r.NumCores = 15, r.workers = 14;
    r.tf = 4990, r.tg = 3995, r.ta = 19935050;
    // The times in this record are sums of powers of two, such as 2.625 = 2 + 1/2 + 1/8. A double
    // holds them exactly, so the tests can compare them with ==.
    r.fxg_seconds = 2.625;
    r.qlift_result = 2;
    r.qlift_end = QliftEnd::kDone;
    // The figures go by position: s, Time, Hen2, Sort, Eval, Solve, Horner, Init, Initfg. A tenth,
    // the wait, is left out, and LiftFigures then has no Wait.
    r.qlift = LiftFigures(QliftFigures{114, 1.75, 0.125, 0.375, 1.0625, 0.03125, 0.0078125, 0.09375, 0.015625});
    r.check = Check::kPassed;
    r.exit_status = 0;
    // 790 MiB, that is 828375040 bytes.
    r.peak_rss_bytes = std::int64_t{790} << 20;
    r.machine.cpu = "AMD EPYC 7B13";
    r.machine.hardware_threads = 15;
    r.machine.vendor = "AuthenticAMD";
    r.machine.family = 25, r.machine.model = 1, r.machine.stepping = 0;
    r.machine.avx2 = true, r.machine.avx512f = false, r.machine.avx512ifma = false;
    r.machine.engine_target = "AVX2";
    r.machine.host = "node7";
    r.build = BuildInfo{"GCC 12.2.0", "Release", "-O3 -DNDEBUG", "2021.8", "1.0.3", "", ""};
    r.command = {"liftpar", "--workers", "14", "15", "9", "7"};
    return r;
}

// A file that cannot be opened gives an empty string, not an error, so a caller has to check that
// the text is not empty before using it.
std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A fresh file name in the test's temporary folder.
std::filesystem::path temp_path(const std::string& name) {
    // The process id keeps test processes that run at the same time apart. Within one process the
    // tests must pass different names. Nothing is created here, and the test that makes the file
    // removes it.
    return std::filesystem::temp_directory_path() / ("run_record_test_" + std::to_string(getpid()) + "_" + name);
}

TEST(RunRecord, EveryFieldRoundTrips) {
    const RunRecord r = full_record();
    // The record is dumped to text and parsed again, so the checks see what a reader of the file
    // would get, number formatting included.
    const json j = json::parse(to_json(r).dump());

    EXPECT_EQ(j["schema"], 1);
    EXPECT_EQ(j["program"], "liftpar");
    EXPECT_EQ(j["version"], r.version);
    // Reading a const json with [] requires the key to exist. A figure without a value must
    // therefore be a key holding null, and keys that may be absent, such as seed and Wait, are
    // asked for with contains().
    EXPECT_TRUE(j["library"].is_null());
    EXPECT_EQ(j["clock"], r.clock);
    // Two json objects are equal only if they have the same keys, so a parameter added to the
    // record fails here as surely as a wrong value does.
    EXPECT_EQ(j["params"], (json{{"n", 9},
                                 {"d", 7},
                                 {"nf", 5000},
                                 {"ng", 4000},
                                 {"p", 0x7fffffffffffffe7},
                                 {"NumCores", 15},
                                 {"workers", 14}}));
    EXPECT_EQ(j["params"]["p"].get<std::int64_t>(), 0x7fffffffffffffe7);  // exact, not through a double
    EXPECT_EQ(j["terms"], (json{{"f", 4990}, {"g", 3995}, {"A", 19935050}}));
    EXPECT_EQ(j["fxg_seconds"], 2.625);
    EXPECT_EQ(j["qlift"], (json{{"result", 2},
                                {"end", "done"},
                                {"s", 114},
                                {"Time", 1.75},
                                {"Hen2", 0.125},
                                {"Sort", 0.375},
                                {"Eval", 1.0625},
                                {"Solve", 0.03125},
                                {"Horner", 0.0078125},
                                {"Init", 0.09375},
                                {"Initfg", 0.015625}}));
    EXPECT_EQ(j["check"], "passed");
    EXPECT_EQ(j["exit_status"], 0);
    EXPECT_TRUE(j["error"].is_null());
    EXPECT_EQ(j["peak_rss_bytes"], std::int64_t{790} << 20);
    // full_record sets the processor's name once, in machine.cpu, and the record shows it under
    // both cpu and model_name. The key model is the number from cpuid, not the name.
    EXPECT_EQ(j["machine"], (json{{"cpu", "AMD EPYC 7B13"},
                                  {"hardware_threads", 15},
                                  {"vendor", "AuthenticAMD"},
                                  {"family", 25},
                                  {"model", 1},
                                  {"stepping", 0},
                                  {"model_name", "AMD EPYC 7B13"},
                                  {"flags", {{"avx2", true}, {"avx512f", false}, {"avx512ifma", false}}},
                                  {"engine_target", "AVX2"},
                                  {"host", "node7"}}));
    EXPECT_EQ(j["build"], (json{{"compiler", "GCC 12.2.0"},
                                {"build_type", "Release"},
                                {"flags", "-O3 -DNDEBUG"},
                                {"tbb", "2021.8"},
                                {"highway", "1.0.3"},
                                {"mpi", nullptr},
                                {"flint", nullptr}}));
    // A braced list becomes a json object only when its elements are all pairs starting with a
    // string. These are six plain strings, so the expected value is an array, in the order of the
    // command line.
    EXPECT_EQ(j["command"], (json{"liftpar", "--workers", "14", "15", "9", "7"}));
    EXPECT_TRUE(j["problem"].is_null());  // a drawn problem
    EXPECT_TRUE(j["read_seconds"].is_null());
    EXPECT_TRUE(j["verify_seconds"].is_null());
    // The 19 keys are the ones read above. A new top-level key needs this number raised and a
    // check of its own.
    EXPECT_EQ(j.size(), 19u) << j.dump(2);  // no key beyond the documented ones
}

// A run on a problem file with a seed: the file, the times of its reading, the seed in the
// parameters (there only when given), all 64 bits of it.
TEST(RunRecord, TheProblemFileAndTheSeed) {
    RunRecord r = full_record();
    r.problem = "problems/p.txt";
    r.read_seconds = 1.5, r.verify_seconds = 0.25;
    // full_record sets a product time. It is cleared so that fxg_seconds is null while the two
    // times of the file are present.
    r.fxg_seconds.reset();
    // The top bit is set, so the seed is beyond the range of int64_t, and a double would lose its
    // low bits.
    r.seed = 0xfedcba9876543210ULL;
    const json j = json::parse(to_json(r).dump());
    EXPECT_EQ(j["problem"], "problems/p.txt");
    EXPECT_EQ(j["read_seconds"], 1.5);
    EXPECT_EQ(j["verify_seconds"], 0.25);
    EXPECT_TRUE(j["fxg_seconds"].is_null());
    EXPECT_EQ(j["params"]["seed"].get<std::uint64_t>(), 0xfedcba9876543210ULL);
    // The seven parameters of a drawn problem and the seed.
    EXPECT_EQ(j["params"].size(), 8u);
    // Without a seed the key is absent, not null, unlike the other figures a run may lack.
    EXPECT_FALSE(json::parse(to_json(full_record()).dump())["params"].contains("seed"));
}

// The return value of QLIFT and the way it ended stay in the record even when the figures of the
// lifting are null. Only a run that did not call it has null for those two as well.
TEST(RunRecord, FiguresThatDidNotHappenAreNull) {
    struct Case {
        std::optional<int> result;  // what QLIFT returned; nullopt: not called
        std::optional<QliftEnd> end;
        const char* end_text;  // nullptr: null
    };
    const Case kCases[] = {
        {std::nullopt, std::nullopt, nullptr},  // not called (n = 3)
        {1, QliftEnd::kBadArguments, "bad arguments"},
        {1, QliftEnd::kDegreesDiffer, "degrees differ"},
        {0, QliftEnd::kPointsRejected, "points rejected"},
        {0, QliftEnd::kLiftingFailed, "lifting failed"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.end_text ? c.end_text : "not called");
        RunRecord r = full_record();
        r.qlift_result = c.result;
        r.qlift_end = c.end;
        // A default LiftFigures has no figure set. It replaces the complete set from full_record,
        // which would otherwise show up in the record.
        r.qlift = LiftFigures();
        r.check = Check::kNotRun;
        const json j = json::parse(to_json(r).dump());
        // Both arms are wrapped in json because the two sides of ?: need a common type, which int
        // and nullptr do not have.
        EXPECT_EQ(j["qlift"]["result"], c.result ? json(*c.result) : json(nullptr));
        EXPECT_EQ(j["qlift"]["end"], c.end_text ? json(c.end_text) : json(nullptr));
        for (const char* key : {"s", "Time", "Hen2", "Sort", "Eval", "Solve", "Horner", "Init", "Initfg"})
            EXPECT_TRUE(j["qlift"][key].is_null()) << key;
        EXPECT_EQ(j["check"], "not run");
        EXPECT_EQ(j["fxg_seconds"], 2.625);  // the problem was built
    }
}

// Starts from a default record, not full_record, so the nulls below are what a run leaves when it
// stops before building a problem. The refused n is still recorded, and check is "not run" without
// being set.
TEST(RunRecord, RefusedRunCarriesTheErrorAndNoProblem) {
    RunRecord r;
    r.program = "liftseq";
    r.n = 17;
    r.error = "The number of variables n=17 is out of range: at most 16.";
    r.exit_status = 1;
    const json j = json::parse(to_json(r).dump());
    EXPECT_EQ(j["error"], r.error);
    EXPECT_EQ(j["exit_status"], 1);
    EXPECT_EQ(j["params"]["n"], 17);
    EXPECT_EQ(j["check"], "not run");
    for (const char* key : {"f", "g", "A"}) EXPECT_TRUE(j["terms"][key].is_null()) << key;
    EXPECT_TRUE(j["fxg_seconds"].is_null());
    EXPECT_TRUE(j["qlift"]["result"].is_null());
    EXPECT_TRUE(j["qlift"]["Time"].is_null());
    EXPECT_TRUE(j["peak_rss_bytes"].is_null());
}

TEST(RunRecord, ChecksAndLibrary) {
    EXPECT_STREQ(check_text(Check::kPassed), "passed");
    EXPECT_STREQ(check_text(Check::kFailed), "failed");
    EXPECT_STREQ(check_text(Check::kNotRun), "not run");
    // The enum has a text for this end, although a record whose qlift_end is empty shows null
    // instead.
    EXPECT_STREQ(end_text(QliftEnd::kNotCalled), "not called");
    RunRecord r = full_record();
    r.check = Check::kFailed;
    r.library = "FLINT 2.9.0";
    // The figures are cleared before Time is set; the other way round, Time would be lost too.
    // qlift_result is left at 2, so the record has a result but no end.
    r.qlift = LiftFigures();
    r.qlift_end.reset();
    r.qlift.Time = 17.5;  // a peer times its lifting as one step
    const json j = json::parse(to_json(r).dump());
    EXPECT_EQ(j["check"], "failed");
    EXPECT_EQ(j["library"], "FLINT 2.9.0");
    EXPECT_EQ(j["qlift"]["Time"], 17.5);
    EXPECT_EQ(j["qlift"]["result"], 2);
    for (const char* key : {"end", "s", "Hen2", "Sort", "Eval", "Solve", "Horner", "Init", "Initfg"})
        EXPECT_TRUE(j["qlift"][key].is_null()) << key;
}

TEST(RunRecord, ExtraKeysJoinTheTopLevel) {
    RunRecord r = full_record();
    r.extra["ranks"] = 4;
    r.extra["rank_peak_rss_bytes"] = {100, 200, 300, 400};
    const json j = json::parse(to_json(r).dump());
    EXPECT_EQ(j["ranks"], 4);
    EXPECT_EQ(j["rank_peak_rss_bytes"], (json{100, 200, 300, 400}));
    EXPECT_EQ(j["schema"], 1);

    r.extra["check"] = "passed";  // a fixed key cannot be replaced
    // The value is the one the record already holds, so the key itself is refused, whether or not
    // it would change anything.
    EXPECT_THROW((void)to_json(r), std::invalid_argument);
}

// The time waited for parts of the images: a key of the lifting only where it waits (liftmpi),
// null when the lifting did not run to its end.
TEST(RunRecord, WaitOnlyWhereTheLiftingWaits) {
    RunRecord r = full_record();
    EXPECT_FALSE(json::parse(to_json(r).dump())["qlift"].contains("Wait"));
    EXPECT_FALSE(r.qlift.Wait.has_value());  // the timing line's wait of -1: none
    // waits decides whether the key exists, and the figure decides its value: no key when waits is
    // false, 0.5 when it is true and the wait is known, null when it is true and the figures are
    // empty.
    r.waits = true;
    r.qlift = LiftFigures(QliftFigures{114, 1.75, 0.125, 0.375, 1.0625, 0.03125, 0.0078125, 0.09375, 0.015625, 0.5});
    EXPECT_EQ(json::parse(to_json(r).dump())["qlift"]["Wait"], 0.5);
    r.qlift = LiftFigures();
    const json j = json::parse(to_json(r).dump());
    ASSERT_TRUE(j["qlift"].contains("Wait"));
    EXPECT_TRUE(j["qlift"]["Wait"].is_null());
}

// The machine as the processor itself tells it (cpuid, the compiler's feature tests), against
// what the record reads from /proc/cpuinfo.
TEST(RunRecord, MachineAsTheProcessorTellsIt) {
    // A default record fills in its machine and build parts by itself; nothing is assigned before
    // the checks.
    const RunRecord r;
    const MachineInfo& m = r.machine;
    EXPECT_FALSE(m.cpu.empty());
    EXPECT_GE(m.hardware_threads, 1);
    EXPECT_FALSE(r.version.empty());
    EXPECT_EQ(r.clock, "cpu");  // the serial build
    EXPECT_FALSE(m.engine_target.empty());
    // Forcing the portable code overrides the processor's best target, so the expected name
    // depends on that switch first.
    EXPECT_EQ(m.engine_target, portable_forced() ? std::string("portable") : std::string(pass_target(PassCode::best)));
    // gethostname need not terminate a name it cuts short. The buffer starts as zeros and its last
    // byte is not offered, so the string always ends.
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    EXPECT_EQ(m.host, host);
#if defined(__x86_64__)
    __builtin_cpu_init();
    // The builtin returns some nonzero int for a supported feature, not necessarily 1, so it is
    // reduced to a bool before the comparison.
    EXPECT_EQ(m.avx2, __builtin_cpu_supports("avx2") != 0);
    EXPECT_EQ(m.avx512f, __builtin_cpu_supports("avx512f") != 0);
    EXPECT_EQ(m.avx512ifma, __builtin_cpu_supports("avx512ifma") != 0);
    unsigned a = 0, b = 0, c = 0, d = 0;
    ASSERT_TRUE(__get_cpuid(0, &a, &b, &c, &d));
    char vendor[13] = {};
    // Leaf 0 gives the vendor's twelve letters in the order ebx, edx, ecx: "Auth", "enti", "cAMD".
    // The thirteenth byte stays zero and ends the string.
    std::memcpy(vendor, &b, 4), std::memcpy(vendor + 4, &d, 4), std::memcpy(vendor + 8, &c, 4);
    EXPECT_EQ(m.vendor, vendor);
    ASSERT_TRUE(__get_cpuid(1, &a, &b, &c, &d));
    // In eax of leaf 1, the stepping is in bits 0-3, the model in 4-7, the family in 8-11, the
    // extended model in 16-19 and the extended family in 20-27. For 0x00A00F10 the family is 15 +
    // 10 = 25, the model 1 and the stepping 0.
    const int base_family = (a >> 8) & 0xf, base_model = (a >> 4) & 0xf;
    const int family = base_family == 0xf ? base_family + ((a >> 20) & 0xff) : base_family;
    // The extended model counts for base families 6 and 15 only, as the high four bits. For
    // 0x000906EA the family is 6 and the model 14 + (9 << 4) = 158.
    const int model = base_family == 0xf || base_family == 6 ? base_model + (((a >> 16) & 0xf) << 4) : base_model;
    EXPECT_EQ(m.family, family);
    EXPECT_EQ(m.model, model);
    EXPECT_EQ(m.stepping, static_cast<int>(a & 0xf));
#endif
    const BuildInfo& build = r.build;
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(build.compiler.rfind("GCC ", 0), 0u) << build.compiler;
    EXPECT_FALSE(build.highway.empty());
    EXPECT_TRUE(build.tbb.empty());  // the serial build links no oneTBB
}

TEST(RecordSink, WritesOneParsableObject) {
    const auto path = temp_path("ok.json");
    std::string error;
    std::optional<RecordSink> sink = RecordSink::open(path.string(), &error);
    ASSERT_TRUE(sink) << error;
    EXPECT_TRUE(std::filesystem::exists(path));  // created at once, before the run
    ASSERT_TRUE(sink->write(full_record(), &error)) << error;
    // The sink is still alive here, so write itself must have brought the data to the file,
    // without waiting for the destructor.
    const std::string text = slurp(path);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    // The order of the keys is checked on the text, because json sorts its keys by name when it
    // parses.
    EXPECT_EQ(text.rfind("{\n  \"schema\": 1,\n  \"program\": \"liftpar\",", 0), 0u) << text;  // in schema order
    EXPECT_EQ(json::parse(text), json::parse(to_json(full_record()).dump()));
    EXPECT_FALSE(sink->write(full_record(), &error));  // one record per sink
    std::filesystem::remove(path);
}

// A file that opens but takes no data is refused when it is opened, before any run.
TEST(RecordSink, FileThatTakesNoDataIsRefusedAtOnce) {
    for (const char* path : {"/dev/full", "/proc/version"}) {
        SCOPED_TRACE(path);
        // Systems without one of these special files skip that path and still test the other.
        if (!std::filesystem::exists(path)) continue;
        std::string error;
        EXPECT_FALSE(RecordSink::open(path, &error).has_value());
        EXPECT_NE(error.find(path), std::string::npos) << error;
    }
}

TEST(RecordSink, OpeningEmptiesAnEarlierRecord) {
    const auto path = temp_path("stale.json");
    { std::ofstream(path) << "{\"stale\": true}\n"; }
    std::string error;
    std::optional<RecordSink> sink = RecordSink::open(path.string(), &error);
    ASSERT_TRUE(sink) << error;
    // The old record is gone as soon as the sink is open, so a run that dies before writing leaves
    // an empty file, not an earlier run's figures.
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    std::filesystem::remove(path);
}

TEST(RecordSink, UnwritablePathsAreReported) {
    const auto dir = temp_path("dir");
    std::filesystem::create_directory(dir);
    // Besides the empty path, these are a file in a folder that does not exist and a folder where
    // a file is expected.
    const std::string kPaths[] = {"", (dir / "missing" / "r.json").string(), dir.string()};
    for (const std::string& path : kPaths) {
        SCOPED_TRACE(path);
        std::string error;
        EXPECT_FALSE(RecordSink::open(path, &error).has_value());
        EXPECT_NE(error.find("cannot write the JSON record"), std::string::npos) << error;
        // The message has to fit on one line.
        EXPECT_EQ(error.find('\n'), std::string::npos);
        // Searching for an empty string succeeds in any text, so the check for the path would
        // prove nothing there.
        if (!path.empty()) {
            EXPECT_NE(error.find(path), std::string::npos) << error;
        }
    }
    std::filesystem::remove_all(dir);
}

TEST(RecordSink, FullDeviceIsAWriteError) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    std::string error;
    // write_record takes the path directly, with no sink held by the caller. A failure comes back
    // as false, with the path named in the message.
    EXPECT_FALSE(write_record(full_record(), "/dev/full", &error));
    EXPECT_NE(error.find("/dev/full"), std::string::npos) << error;
}

}  // namespace
}  // namespace lift
