// The machine-readable record of one run: what was asked, what was built, QLIFT's figures,
// the check, the exit status, the peak memory and the machine, as one JSON object.
//
// A figure that did not happen is absent (std::nullopt) and becomes JSON null, never 0: the
// problem of a run refused before it starts, QLIFT's figures when it did not run or did not
// run to its end. See to_json for the schema.
#pragma once

#include "driver/output_file.hpp"
#include "lift/qlift.hpp"
#include "runtime/build.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lift {
inline namespace LIFT_BUILD {

// The schema version of the JSON object. It changes only when a key changes its meaning or
// disappears; new keys may be added under the same version, so readers ignore keys they do
// not know.
inline constexpr int kRecordSchema = 1;

// The peak resident memory of this process so far in bytes: its own high-water mark (VmHWM of
// /proc/self/status), right however the process was started; nullopt when unknown. (getrusage's
// ru_maxrss is not: on Linux it keeps the parent's mark across exec.)
[[nodiscard]] std::optional<std::int64_t> process_peak_rss();

// The CPU model (the first "model name" of /proc/cpuinfo, "unknown" without one) and the
// number of hardware threads online.
[[nodiscard]] std::string cpu_model();
[[nodiscard]] int machine_threads();

// Where a run ran: the processor as /proc/cpuinfo names it, the instruction sets that decide
// the engine's code, the one the engine chose, and the host.
struct MachineInfo {
    std::string cpu = "unknown";  // the model name, as in the schema's first key
    int hardware_threads = 1;
    std::string vendor;  // vendor_id ("AuthenticAMD"); empty: unknown
    std::optional<int> family, model, stepping;
    bool avx2 = false, avx512f = false, avx512ifma = false;
    std::string engine_target;  // the evaluation engine's instruction set ("AVX3", "portable")
    std::string host;

    // This machine, read once per process.
    [[nodiscard]] static const MachineInfo& here();
};

// How the program was built: the compiler, the build type and flags of its sources, and the
// versions of the libraries it runs on (empty: not linked).
struct BuildInfo {
    std::string compiler, build_type, flags;
    std::string tbb, highway, mpi, flint;

    // This program's build (mpi and flint are left to the programs that link them).
    [[nodiscard]] static BuildInfo here();
};

// The figures of the lifting's timing line, each one absent until it happened. A peer that
// times its lifting as one step fills Time alone.
struct LiftFigures {
    std::optional<int> s;
    std::optional<double> Time, Hen2, Sort, Eval, Solve, Horner, Init, Initfg;

    // The time spent waiting for parts of the images made elsewhere (liftmpi's ranks): absent
    // where there are none.
    std::optional<double> Wait;

    LiftFigures() = default;
    explicit LiftFigures(const QliftFigures& F)
        : s(F.s),
          Time(F.time),
          Hen2(F.hen2),
          Sort(F.sort),
          Eval(F.eval),
          Solve(F.solve),
          Horner(F.horner),
          Init(F.init),
          Initfg(F.initfg),
          Wait(F.wait >= 0 ? std::optional<double>(F.wait) : std::nullopt) {}
};

// The outcome of the comparison of the lifted factors with f and g.
enum class Check { kNotRun, kPassed, kFailed };

struct RunRecord {
    std::string program;  // "liftpar", "liftseq", "flint_lift", ...
    std::string version = build_version();
    std::string library;  // the peer library and its version ("FLINT 2.9.0"); empty: none
    std::string clock = LIFT_PARALLEL ? "wall" : "cpu";  // what the seconds measure (realtime())

    // The parameters as settled (defaults applied), or as given when they were refused.
    int n = 0, d = 0, nf = 0, ng = 0;
    std::int64_t p = 0;
    int NumCores = 1;
    int workers = 1;                    // threads of the task runtime
    std::optional<std::uint64_t> seed;  // --seed S, when given

    // The problem file of --problem (empty: the problem was drawn), and the time of its
    // reading and of its checks.
    std::string problem;
    std::optional<double> read_seconds, verify_seconds;

    // The test problem: terms of f, g and A after combining, and the time of A = f*g.
    std::optional<int> tf, tg, ta;
    std::optional<double> fxg_seconds;

    // The lifting: what QLIFT returned (1 rejected, 0 failed, 2 done; nullopt: not called)
    // and its timing line, filled only when it ran to its end (record.qlift =
    // LiftFigures(lifted.figures)). A peer records its own result and time here.
    std::optional<int> qlift_result;
    std::optional<QliftEnd> qlift_end;  // how the call ended (lifted.end)
    LiftFigures qlift;
    bool waits = false;  // the lifting waits for parts made elsewhere: qlift has a Wait figure

    Check check = Check::kNotRun;
    int exit_status = 0;
    std::string error;  // why the run was refused before it started; empty: it was not

    // The peak resident memory of the process, taken by the program at the end of its run
    // (process_peak_rss()), the machine, the build and the argument vector as given.
    std::optional<std::int64_t> peak_rss_bytes;
    MachineInfo machine = MachineInfo::here();
    BuildInfo build = BuildInfo::here();
    std::vector<std::string> command;

    // Keys of later additions (an MPI run's rank count and per-rank memory, ...), written at
    // the top level of the object beside the fixed ones.
    nlohmann::ordered_json extra = nlohmann::ordered_json::object();

    // The git description of the sources this program was built from (git describe
    // --always --dirty at build time), "unknown" outside a git checkout.
    [[nodiscard]] static std::string build_version();
};

// The record as a JSON object, schema kRecordSchema:
//   schema        1
//   program       string
//   version       string, git describe --always --dirty of the build
//   library       string or null: the peer library and its version
//   clock         "wall" (liftpar) or "cpu" (liftseq, flint_lift): what the seconds measure
//   params        {n, d, nf, ng, p, NumCores, workers, seed}: integers; seed only when --seed
//                 was given
//   problem       string or null: the file of --problem
//   terms         {f, g, A}: integers or null, the term counts after combining
//   fxg_seconds   number or null: TIME fxg
//   read_seconds, verify_seconds  numbers or null: the reading of the problem file and its
//                 checks (TIME read)
//   qlift         {result, end, s, Time, Hen2, Sort, Eval, Solve, Horner, Init, Initfg}: result
//                 an integer or null (not called); end how the call ended, one of "bad
//                 arguments", "degrees differ", "points rejected", "lifting failed", "done", or
//                 null; s an integer, the others seconds; each null when it did not happen (no
//                 timing line; a peer fills result and Time only); with `waits` (liftmpi) also
//                 Wait, the seconds of Eval spent waiting for parts made elsewhere
//   check         "passed", "failed" or "not run"
//   exit_status   integer
//   error         string or null: the reason a run was refused before it started
//   peak_rss_bytes integer or null: the peak resident memory of the process (VmHWM)
//   machine       {cpu, hardware_threads, vendor, family, model, stepping, model_name, flags,
//                 engine_target, host}: the CPU model (cpu and model_name alike) and the
//                 hardware threads online; vendor, host, engine_target strings or null,
//                 family, model, stepping integers or null; flags {avx2, avx512f,
//                 avx512ifma} booleans; engine_target the instruction set of the evaluation
//                 engine's code (Highway's name, "AVX3", "AVX2", ..., or "portable")
//   build         {compiler, build_type, flags, tbb, highway, mpi, flint}: strings, or null
//                 where the program does not link the library
//   command       [strings]: the argument vector as given, argv[0] first
// plus the keys of extra (which may not replace a fixed key).
[[nodiscard]] nlohmann::ordered_json to_json(const RunRecord& rec);

// The text of a check as in the record: "passed", "failed" or "not run".
[[nodiscard]] const char* check_text(Check c) noexcept;

// How a QLIFT call ended, as in the record ("done", ...); "not called" for kNotCalled.
[[nodiscard]] const char* end_text(QliftEnd e) noexcept;

// The destination of a record, opened ahead of the run so that a path that cannot be
// written is reported before any work: the file is created (or emptied) at once, so it never
// holds a stale record of an earlier run, and one byte is written through to it (then taken
// back from a regular file; a device or pipe keeps it, as whitespace ahead of the object), so
// that a file that opens but takes no data (/dev/full, a file of /proc) is refused too. "-" is
// standard output.
class RecordSink {
public:
    // Opens path; on failure returns nullopt and sets *error to one line naming the path and
    // the reason (no newline).
    [[nodiscard]] static std::optional<RecordSink> open(const std::string& path, std::string* error);

    // Writes j (indented, one newline after it) and closes the file; on failure returns false
    // and sets *error. One record per sink: a second write fails.
    [[nodiscard]] bool write(const nlohmann::ordered_json& j, std::string* error);
    [[nodiscard]] bool write(const RunRecord& rec, std::string* error) { return write(to_json(rec), error); }

    [[nodiscard]] const std::string& path() const noexcept { return file_.path(); }

private:
    RecordSink() = default;
    OutputFile file_;  // stdout is not closed
};

// The record of one program's run, kept as the run goes and written at its very end when
// --json asks for one. The file is created (or emptied) and a first byte written through to it
// before the run, so that an unwritable file ends the run before any work (status 2) and a run
// that ends early, by a fatal error or a signal, never leaves an older record behind. The record
// itself is written last, after the run's threads have ended, with SIGINT, SIGTERM, SIGHUP and
// SIGQUIT held until the process ends: once written it says the status the process ends with,
// and a signal before that leaves the file empty.
class RunRecorder {
public:
    RunRecord rec;

    // The record of a run of `program` with the argument vector argv (as given: before any
    // option is taken out of it).
    RunRecorder(const char* program, int argc, char** argv);

    // Opens the --json file (path; nullptr: no record) ahead of the run; false after the line
    // that says why it cannot be written.
    [[nodiscard]] bool open(const char* path);

    // The end of a run that ended with `status`: finishes standard output (a lost line makes
    // the status 1, finish_output), then writes the record with the peak memory of this process.
    // Returns the exit status: status, or 1 when standard output or the record could not be
    // written. Call it once, as the last thing before the process ends.
    [[nodiscard]] int finish(int status);

private:
    std::optional<RecordSink> sink_;
};

// Opens path and writes the record at once; false with *error on failure.
[[nodiscard]] bool write_record(const RunRecord& rec, const std::string& path, std::string* error);

}  // namespace LIFT_BUILD
}  // namespace lift
