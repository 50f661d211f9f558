// board_run: runs one command on the emulated board and writes what became of it to a report.
//
//   board_run [-u UID] [-n NOFILE] REPORT COMMAND [ARGUMENT...]
//
// As a child subreaper it adopts the command's orphans (motion_pingpong's parent does not wait
// for its child) and waits for every one of them. REPORT then gets one line per process that
// ended, "exit CODE" or "signal NUMBER" in the order they ended, and a last line
// "time WALL_US CPU_US": the wall time from the fork to the last exit and the processor time
// (user plus system) of all of them, in microseconds. -u runs the command as that user and
// group, -n sets its limit of open files. Exits 0 once the report is written, else 2.
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "../../bench/reap_all.h"

namespace {

long long microseconds(const timespec& t)
{
    return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

long long microseconds(const timeval& t)
{
    return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_usec;
}

int usage(const char* self)
{
    (void)std::fprintf(stderr, "usage: %s [-u UID] [-n NOFILE] REPORT COMMAND [ARGUMENT...]\n", self);
    return 2;
}

// What the command runs with; -1 leaves a setting as this process has it.
struct Setting {
    long uid = -1;
    long nofile = -1;
};

// Only in the forked child.
[[noreturn]] void become(char** command, const Setting& setting)
{
    if (setting.nofile >= 0) {
        const auto nofile = static_cast<rlim_t>(setting.nofile);
        const rlimit limit{nofile, nofile};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            std::perror("setrlimit");
            _exit(126);
        }
    }
    // The group first: once the user is dropped it may no longer be changed.
    if (setting.uid >= 0 &&
        (setgid(static_cast<gid_t>(setting.uid)) != 0 || setuid(static_cast<uid_t>(setting.uid)) != 0)) {
        std::perror("setuid");
        _exit(126);
    }
    execv(command[0], command);
    std::perror(command[0]);
    _exit(127);
}

}  // namespace

int main(int argc, char** argv)
{
    Setting setting;
    int arg = 1;
    for (; arg + 1 < argc && argv[arg][0] == '-'; arg += 2) {
        const std::string option = argv[arg];
        char* end = nullptr;
        const long value = std::strtol(argv[arg + 1], &end, 10);
        if (*end != '\0' || value < 0) {
            return usage(argv[0]);
        }
        if (option == "-u") {
            setting.uid = value;
        } else if (option == "-n") {
            setting.nofile = value;
        } else {
            return usage(argv[0]);
        }
    }
    if (argc - arg < 2) {
        return usage(argv[0]);
    }
    // Opened before the fork, so that the command's limit of open files cannot stop it.
    FILE* report = std::fopen(argv[arg], "we");
    if (report == nullptr) {
        std::perror(argv[arg]);
        return 2;
    }
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
        std::perror("prctl(PR_SET_CHILD_SUBREAPER)");
        return 2;
    }
    timespec start{};
    (void)clock_gettime(CLOCK_MONOTONIC, &start);
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        return 2;
    }
    if (pid == 0) {
        become(argv + arg + 1, setting);
    }
    reapAll([report](int status) {
        if (WIFEXITED(status)) {
            (void)std::fprintf(report, "exit %d\n", WEXITSTATUS(status));
        } else {
            (void)std::fprintf(report, "signal %d\n", WTERMSIG(status));
        }
    });
    timespec end{};
    (void)clock_gettime(CLOCK_MONOTONIC, &end);
    rusage children{};
    (void)getrusage(RUSAGE_CHILDREN, &children);
    (void)std::fprintf(report, "time %lld %lld\n", microseconds(end) - microseconds(start),
                       microseconds(children.ru_utime) + microseconds(children.ru_stime));
    return std::fclose(report) == 0 ? 0 : 2;
}
