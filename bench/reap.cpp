// motion_pingpong_reap: runs a command and ends only once every process it started has ended.
//
//   motion_pingpong_reap [-u UID] [-n NOFILE] [-r REPORT] COMMAND [ARGUMENT...]
//
// As a child subreaper it adopts the command's orphans (motion_pingpong's parent does not wait
// for its child) and waits for every one of them, so their processor time is counted in this
// process's own resource usage, which is what hyperfine reports as User and System time. The
// same helper runs each case and timing on the emulated board, built static there.
//
// -r REPORT writes one line per process that ended, "exit CODE" or "signal NUMBER" in the order
// they ended, and a last line "time WALL_US CPU_US": the wall time from the fork to the last exit
// and the processor time (user plus system) of all of them, in microseconds. -u runs the command
// as that user and group, -n sets its limit of open files. Exits with the first failure among the
// processes (the exit code, or 128 plus the signal), else 0; 2 when it cannot run the command
// or write the report.
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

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
    (void)std::fprintf(stderr, "usage: %s [-u UID] [-n NOFILE] [-r REPORT] COMMAND [ARGUMENT...]\n", self);
    return 2;
}

// What the command runs with; -1 leaves a setting as this process has it.
struct Setting {
    long uid = -1;
    long nofile = -1;
    const char* report = nullptr;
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
    execvp(command[0], command);
    std::perror(command[0]);
    _exit(127);
}

// Calls `ended(status)` with each wait status as the children end, until none is left.
template <typename Ended>
void reapAll(Ended ended)
{
    for (;;) {
        int status = 0;
        if (wait(&status) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;  // ECHILD: every process has ended
        }
        ended(status);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    Setting setting;
    int arg = 1;
    for (; arg + 1 < argc && argv[arg][0] == '-'; arg += 2) {
        // No std::string: the C library alone loads with the helper, whose start every timing holds.
        const char* option = argv[arg];
        if (std::strcmp(option, "-r") == 0) {
            setting.report = argv[arg + 1];
            continue;
        }
        char* end = nullptr;
        const long value = std::strtol(argv[arg + 1], &end, 10);
        if (*end != '\0' || value < 0) {
            return usage(argv[0]);
        }
        if (std::strcmp(option, "-u") == 0) {
            setting.uid = value;
        } else if (std::strcmp(option, "-n") == 0) {
            setting.nofile = value;
        } else {
            return usage(argv[0]);
        }
    }
    if (arg >= argc) {
        return usage(argv[0]);
    }
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
        std::perror("prctl(PR_SET_CHILD_SUBREAPER)");
        return 2;
    }
    // Opened before the fork, so that the command's limit of open files cannot stop it.
    FILE* report = nullptr;
    if (setting.report != nullptr) {
        report = std::fopen(setting.report, "we");
        if (report == nullptr) {
            std::perror(setting.report);
            return 2;
        }
    }
    timespec start{};
    (void)clock_gettime(CLOCK_MONOTONIC, &start);
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        if (report != nullptr) {
            (void)std::fclose(report);
        }
        return 2;
    }
    if (pid == 0) {
        become(argv + arg, setting);
    }
    int result = 0;
    reapAll([&result, report](int status) {
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (result == 0) {
            result = code;
        }
        if (report != nullptr) {
            if (WIFEXITED(status)) {
                (void)std::fprintf(report, "exit %d\n", WEXITSTATUS(status));
            } else {
                (void)std::fprintf(report, "signal %d\n", WTERMSIG(status));
            }
        }
    });
    if (report != nullptr) {
        timespec end{};
        (void)clock_gettime(CLOCK_MONOTONIC, &end);
        rusage children{};
        (void)getrusage(RUSAGE_CHILDREN, &children);
        (void)std::fprintf(report, "time %lld %lld\n", microseconds(end) - microseconds(start),
                           microseconds(children.ru_utime) + microseconds(children.ru_stime));
        if (std::fclose(report) != 0) {
            return 2;
        }
    }
    return result;
}
