/*
 * Gathers the facts of one run and writes them as a single JSON object. RunRecorder opens the
 * destination before the work starts, the program fills rec as it goes, and finish settles the
 * exit status, takes the peak memory and has the sink write the record. to_json builds the object
 * from the record, turning absent figures into null through the or_null helpers. The machine is
 * read from /proc/cpuinfo and the system once per process, and the build from constants and
 * library versions. The order of steps in finish matters, because the record has to state the
 * status the process ends with.
 */
#include "driver/run_record.hpp"

#include "driver/args.hpp"
#include "driver/entry.hpp"
#include "eval/run_pass.hpp"

#include <hwy/highway.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#if LIFT_PARALLEL
#include <oneapi/tbb/version.h>
#endif

// Written into the build tree: at every build (cmake/build_version.cmake) and at configure
// time (cmake/build_info.cpp.in).
namespace lift {
// Declared outside LIFT_BUILD, so the definitions must stand directly in namespace lift too. The
// extern is needed because a const array at namespace scope is otherwise local to its source file.
extern const char kGitDescribe[];
extern const char kBuildType[];
extern const char kBuildFlags[];
}  // namespace lift

namespace lift {
inline namespace LIFT_BUILD {

namespace {

template <class T>
nlohmann::ordered_json or_null(const std::optional<T>& v) {
    // Only absence gives null: a figure that is present and 0 is written as 0.
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

// For strings, empty stands for unknown or not used, so an empty string itself is never written
// through this helper.
nlohmann::ordered_json or_null(const std::string& s) {
    return s.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(s);
}

nlohmann::ordered_json qlift_json(const RunRecord& rec) {
    const LiftFigures& F = rec.qlift;
    nlohmann::ordered_json j = {
        {"result", or_null(rec.qlift_result)},
        {"end", rec.qlift_end ? nlohmann::ordered_json(end_text(*rec.qlift_end)) : nlohmann::ordered_json(nullptr)},
        {"s", or_null(F.s)},
        {"Time", or_null(F.Time)},
        {"Hen2", or_null(F.Hen2)},
        {"Sort", or_null(F.Sort)},
        {"Eval", or_null(F.Eval)},
        {"Solve", or_null(F.Solve)},
        {"Horner", or_null(F.Horner)},
        {"Init", or_null(F.Init)},
        {"Initfg", or_null(F.Initfg)}};
    // The key exists only for runs that can wait; there it is null until a figure is known, so a
    // reader can tell "does not apply" from "did not happen".
    if (rec.waits) j["Wait"] = or_null(F.Wait);
    return j;
}

std::string errno_text(int err) { return std::strerror(err); }

// The value of the first line of /proc/cpuinfo whose key is `key` ("model name"), "" without.
std::string cpuinfo_value(const std::string& text, const char* key) {
    std::istringstream in(text);
    std::string line;
    const std::size_t n = std::strlen(key);
    while (std::getline(in, line)) {
        // A line shorter than the key compares unequal, so it is passed over without a length
        // check.
        if (line.compare(0, n, key) != 0) continue;
        const auto colon = line.find(':');
        // Only blanks may stand between the key and the colon. For the key "model", the line
        // "model name : X" has an n after the blank, not the colon, and is skipped, while "model :
        // 33" matches.
        if (colon == std::string::npos || line.find_first_not_of(" \t", n) != colon) continue;
        const auto first = line.find_first_not_of(" \t", colon + 1);
        if (first == std::string::npos) return "";
        // Blanks are trimmed at both ends. The search for the last character cannot fail, since a
        // non-blank one was found above.
        return line.substr(first, line.find_last_not_of(" \t") - first + 1);
    }
    return "";
}

std::optional<int> as_int(const std::string& v) {
    if (v.empty()) return std::nullopt;
    try {
        // std::stoi throws both for text without a leading number and for a number out of the
        // range of int; either way the value counts as unknown.
        return std::stoi(v);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Compares whole words, so a longer flag that merely begins with the one asked for does not count.
bool has_flag(const std::string& flags, const char* flag) {
    std::istringstream in(flags);
    std::string f;
    while (in >> f)
        if (f == flag) return true;
    return false;
}

std::string read_file(const char* path) {
    // A file that cannot be opened gives an empty string, which the callers see as every key
    // missing. The stream is read to its end because files under /proc do not report their true
    // size.
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

MachineInfo read_machine() {
    MachineInfo m;
    const std::string info = read_file("/proc/cpuinfo");
    // The name is replaced only when one was found, so that cpu keeps its default "unknown" and is
    // not left empty.
    if (std::string name = cpuinfo_value(info, "model name"); !name.empty()) m.cpu = name;
    m.hardware_threads = machine_threads();
    m.vendor = cpuinfo_value(info, "vendor_id");
    m.family = as_int(cpuinfo_value(info, "cpu family"));
    m.model = as_int(cpuinfo_value(info, "model"));
    m.stepping = as_int(cpuinfo_value(info, "stepping"));
    const std::string flags = cpuinfo_value(info, "flags");
    m.avx2 = has_flag(flags, "avx2");
    m.avx512f = has_flag(flags, "avx512f");
    m.avx512ifma = has_flag(flags, "avx512ifma");
    m.engine_target = portable_forced() ? "portable" : pass_target(PassCode::best);
    // The zeroed buffer and the length less one guarantee a terminating null even when the host
    // name is cut to fit.
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0) m.host = host;
    return m;
}

nlohmann::ordered_json machine_json(const MachineInfo& m) {
    return {{"cpu", m.cpu},
            {"hardware_threads", m.hardware_threads},
            {"vendor", or_null(m.vendor)},
            {"family", or_null(m.family)},
            {"model", or_null(m.model)},
            {"stepping", or_null(m.stepping)},
            {"model_name", m.cpu},
            {"flags", {{"avx2", m.avx2}, {"avx512f", m.avx512f}, {"avx512ifma", m.avx512ifma}}},
            {"engine_target", or_null(m.engine_target)},
            {"host", or_null(m.host)}};
}

nlohmann::ordered_json build_json(const BuildInfo& b) {
    return {{"compiler", or_null(b.compiler)}, {"build_type", or_null(b.build_type)}, {"flags", or_null(b.flags)},
            {"tbb", or_null(b.tbb)},           {"highway", or_null(b.highway)},       {"mpi", or_null(b.mpi)},
            {"flint", or_null(b.flint)}};
}

// The signals that end a run on request: held from the write of the record to the end of the
// process, so that the record says how the process ends.
void hold_ending_signals() noexcept {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, sig);
    // The mask is that of the calling thread, so other threads still running could take these
    // signals. A blocked signal stays pending and is not discarded.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace

std::string RunRecord::build_version() { return kGitDescribe[0] != '\0' ? kGitDescribe : "unknown"; }

const char* check_text(Check c) noexcept {
    // With no default case, a compiler that checks switches over enums can report an enumerator
    // left out. The return after the switch serves kNotRun and any value outside the enum.
    switch (c) {
        case Check::kPassed:
            return "passed";
        case Check::kFailed:
            return "failed";
        case Check::kNotRun:
            break;
    }
    return "not run";
}

const char* end_text(QliftEnd e) noexcept {
    // These texts are values of the record's schema, so rewording one changes what readers of the
    // record match on.
    switch (e) {
        case QliftEnd::kBadArguments:
            return "bad arguments";
        case QliftEnd::kDegreesDiffer:
            return "degrees differ";
        case QliftEnd::kPointsRejected:
            return "points rejected";
        case QliftEnd::kLiftingFailed:
            return "lifting failed";
        case QliftEnd::kDone:
            return "done";
        case QliftEnd::kNotCalled:
            break;
    }
    return "not called";
}

std::optional<std::int64_t> process_peak_rss() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmHWM:", 0) != 0) continue;
        std::istringstream fields(line.substr(6));
        long long kb = -1;
        std::string unit;
        // The line "VmHWM: 2048 kB" gives 2048 * 1024 = 2097152 bytes. Another unit or a malformed
        // number makes the peak unknown rather than wrong.
        if (fields >> kb >> unit && kb >= 0 && unit == "kB") return static_cast<std::int64_t>(kb) * 1024;
        return std::nullopt;
    }
    return std::nullopt;
}

const MachineInfo& MachineInfo::here() {
    // A local static is initialized once, even when several threads call at the same time; later
    // calls return the same object without reading /proc again.
    static const MachineInfo m = read_machine();
    return m;
}

BuildInfo BuildInfo::here() {
    BuildInfo b;
#if defined(__clang__)
    // Clang defines __GNUC__ as well, so it has to be tested first.
    b.compiler = std::string("Clang ") + __clang_version__;
#elif defined(__GNUC__)
    b.compiler = std::string("GCC ") + __VERSION__;
#endif
    b.build_type = kBuildType;
    b.flags = kBuildFlags;
#if LIFT_PARALLEL
    // This asks the TBB library loaded at run time, while the Highway version below comes from the
    // headers compiled in.
    b.tbb = TBB_runtime_version();
#endif
    b.highway = std::to_string(HWY_MAJOR) + "." + std::to_string(HWY_MINOR) + "." + std::to_string(HWY_PATCH);
    return b;
}

std::string cpu_model() { return MachineInfo::here().cpu; }

int machine_threads() {
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf returns -1 when the count is unknown. The fallback may itself return 0, so callers
    // should not take a positive result for granted.
    if (online > 0) return static_cast<int>(online);
    return static_cast<int>(std::thread::hardware_concurrency());
}

// Throws std::invalid_argument when extra is not an object or repeats a fixed key.
// RecordSink::write calls it before any of the record goes to the file.
nlohmann::ordered_json to_json(const RunRecord& rec) {
    nlohmann::ordered_json j = {
        {"schema", kRecordSchema},
        {"program", rec.program},
        {"version", rec.version},
        {"library", or_null(rec.library)},
        {"clock", rec.clock},
        {"params",
         {{"n", rec.n},
          {"d", rec.d},
          {"nf", rec.nf},
          {"ng", rec.ng},
          {"p", rec.p},
          {"NumCores", rec.NumCores},
          {"workers", rec.workers}}},
        {"problem", or_null(rec.problem)},
        {"terms", {{"f", or_null(rec.tf)}, {"g", or_null(rec.tg)}, {"A", or_null(rec.ta)}}},
        {"fxg_seconds", or_null(rec.fxg_seconds)},
        {"read_seconds", or_null(rec.read_seconds)},
        {"verify_seconds", or_null(rec.verify_seconds)},
        {"qlift", qlift_json(rec)},
        {"check", check_text(rec.check)},
        {"exit_status", rec.exit_status},
        {"error", or_null(rec.error)},
        {"peak_rss_bytes", or_null(rec.peak_rss_bytes)},
        {"machine", machine_json(rec.machine)},
        {"build", build_json(rec.build)},
        {"command", rec.command},
    };
    // Added afterwards so that the key is missing, not null, when no seed was given.
    if (rec.seed) j["params"]["seed"] = *rec.seed;
    if (!rec.extra.is_object()) throw std::invalid_argument("RunRecord::extra must be a JSON object");
    for (const auto& [key, value] : rec.extra.items()) {
        // Refusing a repeated key keeps an addition from silently changing a fixed one. The
        // ordered object places the additions after the fixed keys, in their own order.
        if (j.contains(key)) throw std::invalid_argument("RunRecord::extra may not replace the key " + key);
        j[key] = value;
    }
    return j;
}

// error must not be null: it is written on each failure, and left alone on success.
std::optional<RecordSink> RecordSink::open(const std::string& path, std::string* error) {
    if (path.empty()) {
        *error = "cannot write the JSON record: empty path";
        return std::nullopt;
    }
    RecordSink sink;
    int err = 0;
    if (!sink.file_.open(path, &err)) {
        *error = "cannot write the JSON record to " + path + ": " + errno_text(err);
        return std::nullopt;
    }
    return sink;
}

bool RecordSink::write(const nlohmann::ordered_json& j, std::string* error) {
    const auto fail = [&](int err) {
        *error = "cannot write the JSON record to " + (path() == "-" ? std::string("standard output") : path()) + ": " +
                 (err != 0 ? errno_text(err) : std::string("write error"));
        return false;
    };
    // Reached when the file is already closed, as after an earlier write, since a write closes it
    // whatever the result.
    if (!file_.is_open()) return fail(EBADF);
    const std::string text = j.dump(2) + "\n";
    // Cleared so that a short write does not report an error left by some earlier call; with 0 the
    // message says just "write error".
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), file_.get()) == text.size();
    // Saved now because closing the file may change errno.
    const int err = errno;
    int close_err = 0;
    // Buffered data may reach the file only at the close, so the record counts as written only if
    // both steps succeed. The close is done after a failed write too, but the write's error is
    // reported first as the earlier cause.
    const bool closed = file_.close(&close_err);
    if (!written) return fail(err);
    if (!closed) return fail(close_err != 0 ? close_err : err);
    return true;
}

RunRecorder::RunRecorder(const char* program, int argc, char** argv) {
    rec.program = program;
    // The arguments are copied as strings, so later changes to argv do not alter the record; a
    // null entry becomes an empty string.
    for (int i = 0; i < argc; ++i) rec.command.emplace_back(argv[i] != nullptr ? argv[i] : "");
}

bool RunRecorder::open(const char* path) {
    // No path means no record: sink_ stays empty, and finish then returns the status without
    // writing.
    if (path == nullptr) return true;
    std::string error;
    sink_ = RecordSink::open(path, &error);
    if (!sink_) {
        std::printf("%s: %s.\n", program_name(), error.c_str());
        std::fflush(stdout);
    }
    return sink_.has_value();
}

int RunRecorder::finish(int status) {
    // This comes first because it may change the status that the record is about to state.
    status = finish_output(status);  // the lines of the run are lost: so is the run
    // The signals are held before the record is written, so that none of them can end the process
    // with another status once the record is there.
    hold_ending_signals();
    rec.exit_status = status;
    rec.peak_rss_bytes = process_peak_rss();
    if (!sink_) return status;
    std::string error;
    if (sink_->write(rec, &error)) return status;
    // With "-" the record itself goes to standard output, so a message about its failure is not
    // sent there.
    if (sink_->path() != "-") {
        std::printf("%s: %s.\n", program_name(), error.c_str());
        std::fflush(stdout);
    }
    // A record that could not be written makes the status 1, even if the run had ended with
    // another non-zero status.
    return 1;
}

bool write_record(const RunRecord& rec, const std::string& path, std::string* error) {
    std::optional<RecordSink> sink = RecordSink::open(path, error);
    // The write is tried only if the open succeeded, so error holds the message of the step that
    // failed.
    return sink && sink->write(rec, error);
}

}  // namespace LIFT_BUILD
}  // namespace lift
