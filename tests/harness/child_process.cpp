// Child-process runner for the tests: pipes, a process group, a subreaper and a deadline.
//
// runChild goes in three steps: spawn (pipes, fork, the child's group, core and standard
// output), drain (read both pipes until every writer has gone or the reader leaves, killing the
// group once its time is up) and finish (collect the exit of every process of the group, still
// killing it once its time is up).
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// environ comes from <unistd.h>: g++ and clang++ define _GNU_SOURCE for C++ on glibc.

namespace {

using Clock = std::chrono::steady_clock;

std::string statusText(int status)
{
    if (WIFEXITED(status)) {
        return "exit " + std::to_string(WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status)) {
        return std::string("signal ") + strsignal(WTERMSIG(status));
    }
    return "status " + std::to_string(status);
}

// Orphans of the child (the program's own child) are re-parented to this process, so that
// their exit statuses can be collected. Told once: under qemu-user this fails, and the tests'
// host launcher has set it instead.
void becomeSubreaper()
{
    [[maybe_unused]] static const bool set = [] {
        const bool done = prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
        if (!done) {
            std::perror("prctl(PR_SET_CHILD_SUBREAPER)");
        }
        return done;
    }();
}

using Output = ChildOptions::Output;

// A child just forked: its process id and the read ends of its output pipes (`out` is -1 when
// no one reads its standard output).
struct Spawned {
    pid_t pid;
    int out;
    int err;
};

// In the child: only core `cpu` from here on, for this process and all it starts.
void pinTo(int cpu)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(static_cast<size_t>(cpu), &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0) {
        std::perror("sched_setaffinity");
        _exit(127);
    }
}

// In the child: standard output as `output` says, the pipe's write end `outWrite` unless it
// names a file or no output at all.
void giveStandardOutput(const Output& output, int outWrite)
{
    if (output.kind == Output::file) {
        const int fd = open(output.path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) {
            std::perror(output.path.c_str());
            _exit(127);
        }
        dup2(fd, STDOUT_FILENO);
    } else if (output.kind == Output::closed) {
        close(STDOUT_FILENO);
    } else {
        dup2(outWrite, STDOUT_FILENO);
    }
}

[[noreturn]] void runInChild(const std::function<void()>& body, const ChildOptions& options, int outWrite,
                             int errWrite)
{
    setpgid(0, 0);
    if (options.cpu >= 0) {
        pinTo(options.cpu);
    }
    if (options.file_size_limit >= 0) {
        // The soft limit only, which is the one that refuses writes: the coverage build's
        // processes lift it again as they exit, so that their counts are written whole.
        rlimit limit{};
        (void)getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = static_cast<rlim_t>(options.file_size_limit);
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            std::perror("setrlimit");
            _exit(127);
        }
    }
    if (options.ignore_sigchld) {
        (void)signal(SIGCHLD, SIG_IGN);
    }
    giveStandardOutput(options.output, outWrite);
    dup2(options.merge_stderr ? outWrite : errWrite, STDERR_FILENO);
    body();
    std::cout.flush();
    (void)std::fflush(nullptr);
    _exit(0);
}

// Makes the pipes and forks; the child runs `body` in a process group of its own.
Spawned spawn(const std::function<void()>& body, const ChildOptions& options)
{
    int outPipe[2];
    int errPipe[2];
    const bool records = options.output.kind == Output::records;
    if ((records ? socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, outPipe)
                 : pipe2(outPipe, O_CLOEXEC)) != 0 ||
        pipe2(errPipe, O_CLOEXEC) != 0) {
        std::perror("pipe2 or socketpair");
        std::abort();
    }
    // The kernel then hands each record over with the credentials of the process that sent it.
    const int on = 1;
    if (records && setsockopt(outPipe[0], SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) {
        std::perror("setsockopt(SO_PASSCRED)");
        std::abort();
    }
    if (options.output.kind == Output::reader_gone) {
        close(outPipe[0]);
        outPipe[0] = -1;
    }
    // Flushed before the fork, or the child would write this process's pending output again;
    // a stream that cannot be flushed leaves nothing better to do.
    std::cout.flush();
    std::cerr.flush();
    (void)std::fflush(nullptr);

    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        std::abort();
    }
    if (pid == 0) {
        runInChild(body, options, outPipe[1], errPipe[1]);
    }
    setpgid(pid, pid);  // also here, so that a kill cannot miss a child that has not run yet
    close(outPipe[1]);
    close(errPipe[1]);
    return {pid, outPipe[0], errPipe[0]};
}

// One spawned group while it runs: what it wrote, how its processes ended, and when it is killed.
class Group {
public:
    Group(const Spawned& child, const ChildOptions& options)
        : settings(options), killAt(Clock::now() + options.deadline)
    {
        result.pid = child.pid;
        pipes[kOut] = {child.out, POLLIN, 0};
        pipes[kErr] = {child.err, POLLIN, 0};
    }

    // Reads both pipes until every writer has closed them, collecting exits on the way. A
    // failed process starts the grace period; at its end, or at the deadline, the group is killed.
    void drain()
    {
        while (pipes[kOut].fd >= 0 || pipes[kErr].fd >= 0) {
            killIfDue();
            const int ready = poll(pipes, 2, 20);
            if (ready < 0 && errno != EINTR) {
                break;
            }
            for (const int which : {kOut, kErr}) {
                if (pipes[which].fd >= 0 && pipes[which].revents != 0) {
                    readFrom(which);
                }
            }
            reap();
        }
    }

    // Collects the exits not seen yet, under the same deadline and grace as drain: a process
    // that has closed its output may still run, or block, for ever.
    void finish()
    {
        while (!reap()) {
            killIfDue();
            const timespec pause{0, 10000000L};  // 10 ms
            nanosleep(&pause, nullptr);
        }
    }

    // Collects the exits of the group's processes that have ended; true once none is left.
    bool reap()
    {
        for (;;) {
            int status = 0;
            // Only the child's group: other children of this process (a test's load) are not its.
            const pid_t p = waitpid(-result.pid, &status, WNOHANG);
            if (p == 0) {
                return false;
            }
            if (p < 0) {
                return errno != EINTR;
            }
            if (p == result.pid) {
                result.status = status;
            } else {
                result.descendants[p] = status;
            }
            if (!exitedWith(status, 0)) {
                startGrace();
            }
        }
    }

    ChildResult take() { return std::move(result); }

private:
    static constexpr int kOut = 0;
    static constexpr int kErr = 1;

    void killIfDue()
    {
        if (Clock::now() >= killAt) {
            kill(-result.pid, SIGKILL);
            result.killed = true;
            killAt = Clock::time_point::max();
        }
    }

    void readFrom(int which)
    {
        // Large enough for any one write of the program: a record is never cut.
        char buf[65536];
        const bool records = which == kOut && settings.output.kind == Output::records;
        ucred writer{};
        const ssize_t n = records ? receiveRecord(pipes[which].fd, buf, sizeof buf, writer)
                                  : read(pipes[which].fd, buf, sizeof buf);
        if (n > 0) {
            (which == kOut ? result.out : result.err).append(buf, static_cast<size_t>(n));
            if (records) {
                result.records.push_back({writer.pid, std::string(buf, static_cast<size_t>(n))});
            }
            if (which == kErr) {
                startGrace();
            }
        }
        if (n == 0 || (n < 0 && errno != EINTR) || (which == kOut && n > 0 && readerLeavesNow())) {
            close(pipes[which].fd);
            pipes[which].fd = -1;
        }
    }

    // One record of a SO_PASSCRED socket into `buf`, and the credentials it came with.
    // NOLINTNEXTLINE(readability-non-const-parameter): recvmsg writes the record into it
    static ssize_t receiveRecord(int fd, char* buf, size_t size, ucred& writer)
    {
        iovec data{buf, size};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t n = recvmsg(fd, &message, 0);
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); n > 0 && c != nullptr; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS) {
                std::memcpy(&writer, CMSG_DATA(c), sizeof writer);
            }
        }
        return n;
    }

    // A reader that leaves closes its end as soon as it has its lines.
    bool readerLeavesNow() const
    {
        return settings.output.kind == Output::reader_leaves &&
               std::count(result.out.begin(), result.out.end(), '\n') >= settings.output.lines;
    }

    void startGrace()
    {
        const auto end = Clock::now() + settings.grace;
        if (killAt > end) {
            killAt = end;
        }
    }

    const ChildOptions& settings;
    ChildResult result;
    pollfd pipes[2] = {};
    Clock::time_point killAt;
};

// A command and its whole environment, made before the fork so the child only calls execve.
class Command {
public:
    // NOLINTNEXTLINE(bugprone-easily-swappable-parameters): argv, then the environment, as execve takes them
    Command(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv)
    {
        for (const auto& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        for (char** e = environ; *e != nullptr; ++e) {
            if (!overridden(*e, extraEnv)) {
                env.push_back(*e);
            }
        }
        for (const auto& e : extraEnv) {
            env.push_back(const_cast<char*>(e.c_str()));
        }
        env.push_back(nullptr);
    }

    [[noreturn]] void exec() const
    {
        execve(args[0], args.data(), env.data());
        std::perror("execve");
        _exit(127);
    }

private:
    // True when `entry` ("NAME=value") names a variable that `extraEnv` sets.
    static bool overridden(const char* entry, const std::vector<std::string>& extraEnv)
    {
        for (const auto& e : extraEnv) {
            const auto eq = e.find('=');
            if (std::strncmp(entry, e.c_str(), eq + 1) == 0) {
                return true;
            }
        }
        return false;
    }

    std::vector<char*> args;
    std::vector<char*> env;
};

// `text` whole, or its first and last ChildResult::kShownBytes bytes with what was left out
// named: a runaway run's output would flood the test log.
std::string shown(const std::string& text)
{
    const std::size_t keep = ChildResult::kShownBytes;
    if (text.size() <= 2 * keep) {
        return text;
    }
    return text.substr(0, keep) + "\n[... " + std::to_string(text.size() - 2 * keep) +
           " bytes cut: only the first and last " + std::to_string(keep) + " are shown ...]\n" +
           text.substr(text.size() - keep);
}

}  // namespace

bool exitedWith(int status, int code)
{
    return WIFEXITED(status) && WEXITSTATUS(status) == code;
}

std::string ChildResult::describe() const
{
    std::ostringstream s;
    s << "process " << pid << ": " << statusText(status);
    for (const auto& [p, st] : descendants) {
        s << "; process " << p << ": " << statusText(st);
    }
    if (killed) {
        s << "; group killed";
    }
    s << "\n--- stdout ---\n" << shown(out) << "--- stderr ---\n" << shown(err) << "\n---";
    return s.str();
}

ChildResult runChild(const std::function<void()>& body, const ChildOptions& options)
{
    becomeSubreaper();
    Group group(spawn(body, options), options);
    group.drain();
    group.finish();
    return group.take();
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): argv, then the environment, as execve takes them
ChildResult runProgram(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                       const ChildOptions& options)
{
    const Command command(argv, extraEnv);
    return runChild([&command] { command.exec(); }, options);
}
