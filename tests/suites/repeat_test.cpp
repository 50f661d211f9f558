// The repeated runs: many whole games in a row, pinned to one core and with every core busy,
// which catch turn-protocol faults that only some schedules show (CTest label stress).
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "case_name.h"
#include "child_process.h"
#include "program_harness.h"

namespace {

std::vector<int> usableCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(static_cast<size_t>(cpu), &set)) {
                cpus.push_back(cpu);
            }
        }
    }
    return cpus;
}

// A fixed number of processes that each keep a core busy until this object is destroyed, and
// that stop by themselves once `bound` has passed, even if this process is gone.
class BusyLoad {
public:
    BusyLoad(size_t processes, std::chrono::milliseconds bound)
    {
        int stop[2];
        if (pipe2(stop, O_CLOEXEC) != 0) {
            return;
        }
        for (size_t n = 0; n < processes; ++n) {
            const pid_t pid = fork();
            if (pid == 0) {
                close(stop[1]);
                spin(stop[0], bound);
                _exit(0);
            }
            if (pid > 0) {
                pids.push_back(pid);
            }
        }
        close(stop[0]);
        stopFd = stop[1];
    }
    ~BusyLoad()
    {
        if (stopFd >= 0) {
            close(stopFd);
        }
        for (const pid_t pid : pids) {
            int status = 0;
            waitpid(pid, &status, 0);
        }
    }
    BusyLoad(const BusyLoad&) = delete;
    BusyLoad& operator=(const BusyLoad&) = delete;

    size_t size() const { return pids.size(); }

private:
    // Busy until the write end of `stop` is closed or `bound` has passed.
    static void spin(int stop, std::chrono::milliseconds bound)
    {
        const auto end = std::chrono::steady_clock::now() + bound;
        pollfd closed = {stop, POLLIN, 0};
        while (std::chrono::steady_clock::now() < end) {
            for (volatile unsigned i = 0; i < 100000; i = i + 1) {
            }
            if (poll(&closed, 1, 0) != 0) {
                return;
            }
        }
    }

    std::vector<pid_t> pids;
    int stopFd = -1;
};

enum class Cores { Any, PinnedToOne };
enum class Load { None, EveryCoreBusy };

struct RepeatCase {
    const char* name;
    int runs;
    Cores cores;  // PinnedToOne: every process of a run on one core, as under taskset -c 0
    Load load;    // EveryCoreBusy: every usable core kept busy by BusyLoad
};

// The fixture makes /dev/shm private before the load starts; each run then checks the names free
// and removes them after itself.
class RepeatedRuns : public program::Fixture, public testing::WithParamInterface<RepeatCase> {};

TEST_P(RepeatedRuns, EachPlaysTheWholeGameExitsZeroTwiceAndLeavesNoName)
{
    const RepeatCase& c = GetParam();
    const std::vector<int> cpus = usableCpus();
    ASSERT_FALSE(cpus.empty()) << "no usable core";
    ChildOptions options;
    if (c.cores == Cores::PinnedToOne) {
        options.cpu = cpus.front();  // core 0 unless this process may not use it
    }
    std::optional<BusyLoad> load;
    if (c.load == Load::EveryCoreBusy) {
        // Long enough for every run to reach its deadline; the load is stopped after the last run.
        load.emplace(cpus.size(), options.deadline * c.runs + std::chrono::seconds(30));
        ASSERT_EQ(load->size(), cpus.size()) << "cannot start the load";
    }
    for (int n = 1; n <= c.runs; ++n) {
        const program::PrivateNames names;
        ASSERT_EQ(names.fault(), "") << c.name << " run " << n;
        const ChildResult r = program::run({}, options);
        const std::string fault = program::normalRunFault(r);
        ASSERT_EQ(fault, "") << c.name << " run " << n << " of " << c.runs << ": " << r.describe();
    }
}

INSTANTIATE_TEST_SUITE_P(Repeat, RepeatedRuns,
                         testing::Values(RepeatCase{"in_a_row", 200, Cores::Any, Load::None},
                                         RepeatCase{"pinned_to_one_core", 30, Cores::PinnedToOne, Load::None},
                                         RepeatCase{"every_core_busy", 20, Cores::Any, Load::EveryCoreBusy}),
                         case_name::CaseName());

}  // namespace
