#include "driver/run_record.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <utility>

// Written at build time into the build tree (cmake/build_version.cmake).
namespace lift {
extern const char kGitDescribe[];
}  // namespace lift

namespace lift::inline LIFT_BUILD {

namespace {

template <class T>
nlohmann::ordered_json or_null(const std::optional<T>& v) {
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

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
    if (rec.waits) j["Wait"] = or_null(F.Wait);
    return j;
}

std::string errno_text(int err) { return std::strerror(err); }

}  // namespace

std::string RunRecord::build_version() { return kGitDescribe[0] != '\0' ? kGitDescribe : "unknown"; }

const char* check_text(Check c) noexcept {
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
    rusage u{};
    if (getrusage(RUSAGE_SELF, &u) != 0 || u.ru_maxrss <= 0) return std::nullopt;
    return static_cast<std::int64_t>(u.ru_maxrss) * 1024;  // Linux counts kilobytes
}

std::string cpu_model() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("model name", 0) != 0) continue;
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        const auto first = line.find_first_not_of(" \t", colon + 1);
        if (first == std::string::npos) continue;
        return line.substr(first, line.find_last_not_of(" \t") - first + 1);
    }
    return "unknown";
}

int machine_threads() {
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    if (online > 0) return static_cast<int>(online);
    return static_cast<int>(std::thread::hardware_concurrency());
}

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
        {"terms", {{"f", or_null(rec.tf)}, {"g", or_null(rec.tg)}, {"A", or_null(rec.ta)}}},
        {"fxg_seconds", or_null(rec.fxg_seconds)},
        {"qlift", qlift_json(rec)},
        {"check", check_text(rec.check)},
        {"exit_status", rec.exit_status},
        {"error", or_null(rec.error)},
        {"peak_rss_bytes", or_null(rec.peak_rss_bytes)},
        {"machine", {{"cpu", rec.cpu}, {"hardware_threads", rec.hardware_threads}}},
    };
    if (!rec.extra.is_object()) throw std::invalid_argument("RunRecord::extra must be a JSON object");
    for (const auto& [key, value] : rec.extra.items()) {
        if (j.contains(key)) throw std::invalid_argument("RunRecord::extra may not replace the key " + key);
        j[key] = value;
    }
    return j;
}

void RecordSink::Close::operator()(std::FILE* f) const noexcept {
    if (f != stdout) std::fclose(f);
}

std::optional<RecordSink> RecordSink::open(const std::string& path, std::string* error) {
    if (path == "-") return RecordSink(path, stdout);
    if (path.empty()) {
        *error = "cannot write the JSON record: empty path";
        return std::nullopt;
    }
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) {
        *error = "cannot write the JSON record to " + path + ": " + errno_text(errno);
        return std::nullopt;
    }
    return RecordSink(path, f);
}

bool RecordSink::write(const nlohmann::ordered_json& j, std::string* error) {
    const auto fail = [&](int err) {
        *error = "cannot write the JSON record to " + (path_ == "-" ? std::string("standard output") : path_) + ": " +
                 (err != 0 ? errno_text(err) : std::string("write error"));
        return false;
    };
    if (!file_) return fail(EBADF);
    const std::string text = j.dump(2) + "\n";
    std::FILE* f = file_.get();
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size() && std::fflush(f) == 0;
    const int err = errno;
    if (f == stdout) {
        file_.release();
        if (!written || std::ferror(stdout)) return fail(err);
        return true;
    }
    std::FILE* owned = file_.release();
    const bool closed = std::fclose(owned) == 0;
    if (!written) return fail(err);
    if (!closed) return fail(errno);
    return true;
}

bool write_record(const RunRecord& rec, const std::string& path, std::string* error) {
    std::optional<RecordSink> sink = RecordSink::open(path, error);
    return sink && sink->write(rec, error);
}

}  // namespace lift::inline LIFT_BUILD
