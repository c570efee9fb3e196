// liftmpi across hosts made of network namespaces on this machine (scripts/netns_hosts.sh),
// the ranks talking over TCP alone, started through the launch agent as on a cluster: its lines
// against liftpar's on three hosts, and the end of every rank when a host goes away, its link
// drops, or a host cannot be reached at the start. Where namespaces cannot be made (not root,
// no ip), the tests are skipped with the reason.
#include "tests/mpi/mpirun.hpp"
#include "tests/support/sanitizer.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace lift {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::kSanitizerOptions;
using test::liftpar_lines_of;
using test::lines_of;
using test::lines_without_times;
using test::run_program;
using test::RunResult;

const std::string kScript = NETNS_HOSTS_PATH;

RunResult script(const std::vector<std::string>& args) { return run_program(kScript, args); }

// Why hosts (with links of `delay` ms) cannot be made here, or "" when they can.
std::string why_no_hosts(const std::string& delay = "0") {
    if (access(kScript.c_str(), X_OK) != 0) return kScript + " cannot be run";
    const RunResult r = script({"check", "--delay", delay});
    if (r.status == 0) return "";
    const auto lines = lines_of(r.out + r.err);
    return "no network-namespace hosts here: " + (lines.empty() ? "netns_hosts.sh check failed" : lines[0]);
}

// A set of namespace hosts for the life of the object; the script removes it also when this
// process ends without the destructor (it is the set's owner).
class Hosts {
public:
    explicit Hosts(int k, const std::string& delay = "0") {
        const RunResult r = script({"start", std::to_string(k), "--delay", delay, "--owner", std::to_string(getpid())});
        for (const auto& line : lines_of(r.out)) {
            const auto eq = line.find('=');
            if (eq != std::string::npos) keys_[line.substr(0, eq)] = line.substr(eq + 1);
        }
        if (r.status != 0 || keys_.count("set") == 0) {
            ADD_FAILURE() << "netns_hosts.sh start " << k << " failed (" << r.status << "):\n" << r.out << r.err;
            return;
        }
        std::istringstream names(keys_["hosts"]);
        for (std::string h; names >> h;) names_.push_back(h);
        mpirun_ = lines_of(script({"argv", keys_["set"]}).out);
    }
    Hosts(const Hosts&) = delete;
    Hosts& operator=(const Hosts&) = delete;
    ~Hosts() {
        if (keys_.count("set") != 0) script({"stop", keys_["set"]});
    }

    [[nodiscard]] bool ok() const { return !mpirun_.empty(); }
    // Host i, 1 ... k; host 1 is the head, where mpirun runs and rank 0 with it.
    [[nodiscard]] const std::string& host(int i) const { return names_.at(static_cast<std::size_t>(i - 1)); }
    [[nodiscard]] const std::vector<std::string>& hosts() const { return names_; }
    [[nodiscard]] std::string key(const std::string& k) const { return keys_.count(k) != 0 ? keys_.at(k) : ""; }

    // mpirun on the head with the hosts, TCP alone and the sanitizers' options; mpirun's own
    // binding unless `options` give one; then liftmpi with its arguments.
    [[nodiscard]] std::vector<std::string> liftmpi(const std::vector<std::string>& args,
                                                   const std::vector<std::string>& options = {}) const {
        std::vector<std::string> argv = mpirun_;
        const auto x = test::sanitizer_exports();
        argv.insert(argv.end(), x.begin(), x.end());
        argv.insert(argv.end(), options.begin(), options.end());
        argv.emplace_back(LIFTMPI_PATH);
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }

    // kill, cut or mend host i.
    void act(const std::string& action, int i) const {
        const RunResult r = script({action, host(i)});
        EXPECT_EQ(r.status, 0) << "netns_hosts.sh " << action << " " << host(i) << ": " << r.out << r.err;
    }

    // The liftmpi processes left in the hosts that are still there.
    [[nodiscard]] std::vector<std::string> ranks_left() const {
        std::vector<std::string> left;
        for (const auto& h : names_) {
            const RunResult r = run_program("/usr/bin/env", {"ip", "netns", "pids", h});
            if (r.status != 0) continue;  // the host is gone, and its processes with it
            std::istringstream pids(r.out);
            for (std::string pid; pids >> pid;) {
                std::ifstream comm("/proc/" + pid + "/comm");
                std::string name;
                if (std::getline(comm, name) && name == "liftmpi") left.push_back(h + ":" + pid);
            }
        }
        return left;
    }

private:
    std::map<std::string, std::string> keys_;
    std::vector<std::string> names_;
    std::vector<std::string> mpirun_;
};

RunResult run(const std::vector<std::string>& argv) {
    return run_program(argv[0], std::vector<std::string>(argv.begin() + 1, argv.end()));
}

// Two worker threads per rank keep the machine free for the other tests.
std::vector<std::string> with_workers(std::vector<std::string> args) {
    args.insert(args.begin(), {"--workers", "2"});
    return args;
}

// Problems of several batches of images and of every kind of prime, and a shape where a rank
// owns no kept monomial (g = x1^2 and f of four terms whose kept parts repeat: rank 1 of three).
const struct {
    std::vector<std::string> args;  // NumCores n d #f #g p
    const char* what;
} kProblems[] = {
    {{"2", "5", "2", "4", "1"}, "kept parts that repeat: rank 1 of three owns none"},
    {{"2", "9", "7", "500", "500"}, "18 images, p = 2^31 - 1"},
    {{"4", "6", "3", "120", "160", "6269010681299730433"}, "p = 0x5700000000000001"},
    {{"3", "9", "4", "150", "150", "3221225473"}, "p = 0xc0000001"},
};

// What liftmpi prints on three hosts, against liftpar's lines for the same problem: with the
// batches of the engine and with small batches granted one at a time (many messages across the
// links); with mpirun's binding for one rank per host (none), and bound to a core, mpirun's
// binding for up to two ranks without a mapping: on these hosts of one machine every rank is
// then bound to the same core with all its worker threads.
void expect_liftpar_lines(const Hosts& hosts) {
    const struct {
        std::vector<std::string> options;
        const char* what;
    } kRuns[] = {
        {{}, "mpirun's binding"},
        {{"-x", "LIFTMPI_BATCH=3", "-x", "LIFTMPI_AHEAD=1"}, "batches of 3 images, one ahead"},
        {{"--bind-to", "core"}, "every rank bound to one core"},
    };
    for (const auto& k : kProblems) {
        SCOPED_TRACE(k.what);
        const RunResult par = run_program(LIFTPAR_PATH, with_workers(k.args));
        ASSERT_EQ(par.status, 0) << par.out;
        const auto want = lines_without_times(par.out);
        for (const auto& r : kRuns) {
            SCOPED_TRACE(r.what);
            const RunResult mpi = run(hosts.liftmpi(with_workers(k.args), r.options));
            EXPECT_EQ(mpi.status, 0) << mpi.out << mpi.err;
            EXPECT_EQ(liftpar_lines_of(mpi.out, 3), want) << mpi.out << mpi.err;
        }
    }
}

TEST(LiftmpiNetns, PrintsLiftparLinesOnThreeHosts) {
    if (const std::string why = why_no_hosts(); !why.empty()) GTEST_SKIP() << why;
    const Hosts hosts(3);
    ASSERT_TRUE(hosts.ok());
    expect_liftpar_lines(hosts);
}

TEST(LiftmpiNetns, PrintsLiftparLinesOnThreeHostsOverDelayedLinks) {
    if (const std::string why = why_no_hosts("0.5"); !why.empty()) GTEST_SKIP() << why;
    const Hosts hosts(3, "0.5");
    ASSERT_TRUE(hosts.ok());
    expect_liftpar_lines(hosts);
}

// The run of liftmpi a failure is made in, and how it ended.
struct Watched {
    std::string out, err;
    int status = -1;
    bool acted = false;        // the failure was made
    bool ended = false;        // mpirun ended by itself within the patience
    Clock::time_point act_at;  // when the failure was made
};

// Runs argv; once standard output has a line that begins with `trigger` (at once for ""),
// `act` makes the failure; then mpirun gets `patience` to end, after which it is killed.
Watched watch_run(const std::vector<std::string>& argv, const std::string& trigger, const std::function<void()>& act,
                  Clock::duration patience) {
    Watched w;
    int out = -1, err = -1;
    const pid_t pid =
        test::spawn_program(argv[0], std::vector<std::string>(argv.begin() + 1, argv.end()), {}, &out, &err);
    pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    std::string* sink[2] = {&w.out, &w.err};
    int open = 2;
    auto deadline = Clock::now() + 120s;  // for the trigger
    const auto triggered = [&] {
        if (trigger.empty()) return true;
        for (const auto& l : lines_of(w.out))
            if (l.starts_with(trigger)) return true;
        return false;
    };
    char buf[65536];
    while (open > 0) {
        if (!w.acted && triggered()) {
            act();
            w.acted = true;
            w.act_at = Clock::now();
            deadline = w.act_at + patience;
        }
        if (Clock::now() > deadline) break;
        if (poll(fds, 2, 100) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sink[i]->append(buf, static_cast<std::size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    w.ended = open == 0;
    if (!w.ended) kill(pid, SIGKILL);
    for (const pollfd& f : fds)
        if (f.fd >= 0) close(f.fd);
    w.status = test::wait_program(pid);
    return w;
}

// mpirun ends within this time of the failure, and every rank with it.
constexpr auto kPatience = 30s;

// Polls the hosts until no rank is left, at most until `until`.
std::vector<std::string> ranks_left_at(const Hosts& hosts, Clock::time_point until) {
    auto left = hosts.ranks_left();
    while (!left.empty() && Clock::now() < until) {
        std::this_thread::sleep_for(200ms);
        left = hosts.ranks_left();
    }
    return left;
}

constexpr const char* kCheckLine = "CHECK: lifted f and g equal the factors of A";

// One rank per host, one worker thread each: a run of a few seconds whose lifting waits for
// every rank's images. Under a sanitizer, which slows the ranks down several times and takes
// several times their memory, a smaller problem of about as long a run.
const std::vector<std::string> kLongRun = {
    "--workers", "1", "1", "9", "7", kSanitizerOptions ? "2000" : "5000", kSanitizerOptions ? "2000" : "5000"};

// The lifting one image at a time, each granted when rank 0 has the one before: it takes half
// a second or more, and it cannot end while a rank is missing.
const std::vector<std::string> kImageByImage = {"-x", "LIFTMPI_BATCH=1", "-x", "LIFTMPI_AHEAD=1"};

struct FailureCase {
    const char* what;
    const char* action;                // kill: the host goes away at once; cut: its link drops
    int host;                          // 1 ... 3; 1 is the head, where mpirun and rank 0 run
    const char* trigger;               // the failure comes after the line that begins so ("": at the start)
    std::vector<std::string> options;  // mpirun's
    int repeats;
};

const char* const kLifting = "QLIFT: image 1 of";

const FailureCase kFailures[] = {
    {"host 3 killed while the daemons start", "kill", 3, "", {}, 7},
    {"host 3 killed while the ranks form their parts of A", "kill", 3, "p := ", {}, 7},
    {"host 2 killed while rank 0 lifts", "kill", 2, kLifting, kImageByImage, 7},
    {"host 3 cut off while the ranks form their parts of A", "cut", 3, "p := ", {}, 3},
    {"host 2 cut off while rank 0 lifts", "cut", 2, kLifting, kImageByImage, 3},
    {"the head cut off while rank 0 lifts", "cut", 1, kLifting, kImageByImage, 3},
};

// One failure on three fresh hosts: mpirun ends by itself within the patience with its own
// status (not 0) and a note naming a host on standard error, the run's lines stop short of the
// check, and no rank is left on any host within the patience.
void expect_every_rank_ends(const FailureCase& c, int repeat) {
    SCOPED_TRACE(std::string(c.what) + ", run " + std::to_string(repeat));
    const Hosts hosts(3);
    ASSERT_TRUE(hosts.ok());
    // At the start the failure comes within the first half second, while the daemons call back.
    std::mt19937 random(static_cast<unsigned>(repeat));
    const auto pause = std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 500)(random));
    const Watched w = watch_run(
        hosts.liftmpi(kLongRun, c.options), c.trigger,
        [&] {
            if (*c.trigger == '\0') std::this_thread::sleep_for(pause);
            hosts.act(c.action, c.host);
        },
        kPatience);
    ASSERT_TRUE(w.acted) << "no line '" << c.trigger << "'\n" << w.out << w.err;
    EXPECT_TRUE(w.ended) << "mpirun still running " << std::chrono::seconds(kPatience).count()
                         << " s after the failure\n"
                         << w.out << w.err;
    EXPECT_NE(w.status, 0) << w.out << w.err;
    const auto lines = lines_of(w.out);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), kCheckLine), 0) << w.out;
    const auto& names = hosts.hosts();
    EXPECT_TRUE(std::any_of(names.begin(), names.end(),
                            [&](const std::string& h) { return w.err.find(h) != std::string::npos; }))
        << "no host named on standard error:\n"
        << w.err;
    EXPECT_EQ(ranks_left_at(hosts, w.act_at + kPatience), std::vector<std::string>{}) << w.out << w.err;
}

// Runs of one case go 4 at a time, each on hosts of its own.
constexpr int kAtOnce = 4;

void repeat_case(const FailureCase& c) {
    for (int first = 0; first < c.repeats; first += kAtOnce) {
        std::vector<std::future<void>> runs;
        for (int k = first; k < std::min(c.repeats, first + kAtOnce); ++k)
            runs.push_back(std::async(std::launch::async, [&c, k] { expect_every_rank_ends(c, k); }));
        for (auto& r : runs) r.get();
    }
}

void repeat_cases(const std::string& action) {
    for (const FailureCase& c : kFailures)
        if (c.action == action) repeat_case(c);
}

TEST(LiftmpiNetns, AHostThatGoesAwayEndsEveryRank) {
    if (const std::string why = why_no_hosts(); !why.empty()) GTEST_SKIP() << why;
    repeat_cases("kill");
}

TEST(LiftmpiNetns, AHostCutOffEndsEveryRank) {
    if (const std::string why = why_no_hosts(); !why.empty()) GTEST_SKIP() << why;
    repeat_cases("cut");
}

// A host that does not answer when mpirun starts, or is not there at all: mpirun says so
// through the launch agent's line and ends at once, no rank started.
TEST(LiftmpiNetns, AHostUnreachableAtTheStartIsReported) {
    if (const std::string why = why_no_hosts(); !why.empty()) GTEST_SKIP() << why;
    const struct {
        const char* action;
        int host;
        const char* line;  // the agent's line on standard error, after "netns_hosts: host <name> "
    } kCases[] = {
        {"cut", 3, "is unreachable: no answer within 3 s"},
        {"kill", 2, "does not exist"},
    };
    for (int repeat = 0; repeat < 3; ++repeat) {
        for (const auto& c : kCases) {
            SCOPED_TRACE(std::string(c.action) + " host " + std::to_string(c.host) + ", run " + std::to_string(repeat));
            const Hosts hosts(3);
            ASSERT_TRUE(hosts.ok());
            hosts.act(c.action, c.host);
            const Watched w = watch_run(
                hosts.liftmpi(kLongRun), "", [] {}, kPatience);
            EXPECT_TRUE(w.ended) << w.out << w.err;
            EXPECT_NE(w.status, 0) << w.out << w.err;
            const std::string name = hosts.host(c.host);
            EXPECT_NE(w.err.find("netns_hosts: host " + name + " "), std::string::npos) << w.err;
            EXPECT_NE(w.err.find(c.line), std::string::npos) << w.err;
            EXPECT_EQ(lines_of(w.out), std::vector<std::string>{}) << "no rank starts";
            EXPECT_EQ(ranks_left_at(hosts, w.act_at + kPatience), std::vector<std::string>{});
        }
    }
}

}  // namespace
}  // namespace lift
