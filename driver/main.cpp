// Program entry. liftseq runs the driver directly; liftpar first takes its runtime options
// off the command line, starts the task runtime and runs the driver as its root task.
#include "driver/driver.hpp"
#include "runtime/task.hpp"

#if LIFT_PARALLEL
#include "driver/args.hpp"

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/task_arena.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// A positive decimal int, the whole string.
bool parse_workers(const char* s, int* out) {
    if (s == nullptr || !std::isdigit(static_cast<unsigned char>(*s))) return false;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(s, &end, 10);
    if (errno != 0 || *end != '\0' || v < 1 || v > INT_MAX) return false;
    *out = static_cast<int>(v);
    return true;
}

constexpr const char* kBadWorkers = "--workers needs a positive number of threads, got";

int runtime_option_error(const char* what, const char* value) {
    std::printf("liftpar: %s '%s'. ", what, value);
    lift::print_usage();
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Runtime options come ahead of the program's numbers and are removed.
    int workers = 0;  // 0: every hardware thread
    int k = 1;
    while (k < argc && std::strncmp(argv[k], "--", 2) == 0 && std::isalpha(static_cast<unsigned char>(argv[k][2])) &&
           std::strcmp(argv[k], "--help") != 0) {
        const char* a = argv[k];
        if (std::strcmp(a, "--workers") == 0) {
            if (k + 1 >= argc) return runtime_option_error(kBadWorkers, "");
            if (!parse_workers(argv[k + 1], &workers)) return runtime_option_error(kBadWorkers, argv[k + 1]);
            k += 2;
        } else if (std::strncmp(a, "--workers=", 10) == 0) {
            if (!parse_workers(a + 10, &workers)) return runtime_option_error(kBadWorkers, a + 10);
            k += 1;
        } else {
            return runtime_option_error("unknown runtime option", a);
        }
    }
    std::vector<char*> args;
    args.push_back(argv[0]);
    for (int i = k; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    const int nargs = static_cast<int>(args.size()) - 1;

    const int threads = workers > 0 ? workers : tbb::this_task_arena::max_concurrency();
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(threads));
    tbb::task_arena arena(threads);
    return arena.execute([&] { return lift::par_main(nargs, args.data()); });
}

#else

int main(int argc, char** argv) { return lift::par_main(argc, argv); }

#endif
