// Program entry of both programs: the process is prepared, the runtime options are taken, and
// the driver runs, in liftpar on the task runtime (every worker thread started first, all of
// them ended before the process ends).
#include "driver/args.hpp"
#include "driver/driver.hpp"
#include "driver/entry.hpp"
#include "driver/problem_run.hpp"
#include "driver/run_record.hpp"
#include "runtime/task_runtime.hpp"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    lift::prepare_process();
    lift::RunRecorder record(lift::program_name(), argc, argv);  // the command as given
    lift::RuntimeOptions opt;
    if (const int status = lift::take_runtime_options(&argc, argv, &opt); status >= 0)
        return lift::finish_output(status);
    if (lift::wants_help(argc, argv)) {
        lift::print_help();
        return lift::finish_output(0);
    }
    // The files of the run are opened (emptied) before anything of it can fail, none over
    // another; the record is written last.
    if (const std::string clash = lift::clashing_files(opt); !clash.empty()) {
        std::printf("%s.\n", clash.c_str());
        return lift::finish_output(lift::kUsageStatus);
    }
    lift::ProblemOutputs outputs;
    if (!record.open(opt.json) || !outputs.open(opt, record.rec.command))
        return lift::finish_output(lift::kUsageStatus);
    if (opt.workers == 0) opt.workers = lift::default_task_threads();
    lift::set_task_threads(opt.workers);
    return lift::run_on_task_runtime(
        opt.workers, [&] { return lift::run_benchmark(argc, argv, opt, &record.rec, &outputs); },
        [&](int status) { return record.finish(status); });
}
