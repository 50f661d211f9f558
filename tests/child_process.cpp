// Child-process runner for the tests: pipes, a process group, a subreaper and a deadline.
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>

// environ comes from <unistd.h>: g++ and clang++ define _GNU_SOURCE for C++ on glibc.

namespace {

using Clock = std::chrono::steady_clock;

bool failed(int status)
{
    return !exitedWith(status, 0);
}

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
    s << "\n--- stdout ---\n" << out << "--- stderr ---\n" << err << "\n---";
    return s.str();
}

ChildResult runChild(const std::function<void()>& body, const ChildOptions& options)
{
    // Orphans of the child (the program's own child) are re-parented to this process, so
    // that their exit statuses can be collected.
    // Told once: under qemu-user this fails, and the tests' host launcher has set it instead.
    [[maybe_unused]] static const bool subreaper = [] {
        const bool set = prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
        if (!set) {
            std::perror("prctl(PR_SET_CHILD_SUBREAPER)");
        }
        return set;
    }();

    int outPipe[2];
    int errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
        std::perror("pipe2");
        std::abort();
    }
    using Output = ChildOptions::Output;
    const Output::Kind outputKind = options.output.kind;
    if (outputKind == Output::reader_gone) {
        close(outPipe[0]);
        outPipe[0] = -1;
    }
    // Flushed before the fork, or the child would write this process's pending output again;
    // a stream that cannot be flushed leaves nothing better to do.
    std::cout.flush();
    std::cerr.flush();
    (void)std::fflush(nullptr);

    ChildResult result;
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        std::abort();
    }
    if (pid == 0) {
        setpgid(0, 0);
        if (options.cpu >= 0) {
            cpu_set_t set;
            CPU_ZERO(&set);
            CPU_SET(options.cpu, &set);
            if (sched_setaffinity(0, sizeof set, &set) != 0) {
                std::perror("sched_setaffinity");
                _exit(127);
            }
        }
        if (outputKind == Output::file) {
            const int fd = open(options.output.path.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd < 0) {
                std::perror(options.output.path.c_str());
                _exit(127);
            }
            dup2(fd, STDOUT_FILENO);
        } else if (outputKind == Output::closed) {
            close(STDOUT_FILENO);
        } else {
            dup2(outPipe[1], STDOUT_FILENO);
        }
        dup2(options.merge_stderr ? outPipe[1] : errPipe[1], STDERR_FILENO);
        body();
        std::cout.flush();
        (void)std::fflush(nullptr);
        _exit(0);
    }
    setpgid(pid, pid);  // also here, so that a kill cannot miss a child that has not run yet
    close(outPipe[1]);
    close(errPipe[1]);
    result.pid = pid;

    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = outPipe[0] < 0 ? 1 : 2;
    const auto deadline = Clock::now() + options.deadline;
    auto killAt = deadline;

    auto startGrace = [&] {
        if (killAt > Clock::now() + options.grace) {
            killAt = Clock::now() + options.grace;
        }
    };
    auto reap = [&](int flags) {
        for (;;) {
            int status = 0;
            // Only the child's group: other children of this process (a test's load) are not its.
            const pid_t p = waitpid(-pid, &status, flags);
            if (p <= 0) {
                return p;
            }
            if (p == pid) {
                result.status = status;
            } else {
                result.descendants[p] = status;
            }
            if (failed(status)) {
                startGrace();
            }
        }
    };

    while (open > 0) {
        if (Clock::now() >= killAt) {
            kill(-pid, SIGKILL);
            result.killed = true;
            killAt = Clock::time_point::max();
        }
        const int ready = poll(fds, 2, 20);
        if (ready < 0 && errno != EINTR) {
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            char buf[4096];
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<size_t>(n));
                if (i == 1) {
                    startGrace();
                }
            }
            // A reader that leaves closes its end as soon as it has its lines.
            const bool readerLeaves =
                i == 0 && n > 0 && outputKind == Output::reader_leaves &&
                std::count(result.out.begin(), result.out.end(), '\n') >= options.output.lines;
            if (readerLeaves || n == 0 || (n < 0 && errno != EINTR)) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
        reap(WNOHANG);
    }
    // Every writer has gone; collect the exits not seen yet.
    reap(0);
    return result;
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): argv, then the environment, as execve takes them
ChildResult runProgram(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                       const ChildOptions& options)
{
    return runChild(
        [&] {
            std::vector<char*> args;
            args.reserve(argv.size() + 1);
            for (const auto& a : argv) {
                args.push_back(const_cast<char*>(a.c_str()));
            }
            args.push_back(nullptr);
            std::vector<char*> env;
            auto overridden = [&](const char* entry) {
                for (const auto& e : extraEnv) {
                    const auto eq = e.find('=');
                    if (std::strncmp(entry, e.c_str(), eq + 1) == 0) {
                        return true;
                    }
                }
                return false;
            };
            for (char** e = environ; *e != nullptr; ++e) {
                if (!overridden(*e)) {
                    env.push_back(*e);
                }
            }
            for (const auto& e : extraEnv) {
                env.push_back(const_cast<char*>(e.c_str()));
            }
            env.push_back(nullptr);
            execve(args[0], args.data(), env.data());
            std::perror("execve");
            _exit(127);
        },
        options);
}
