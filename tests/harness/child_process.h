// Runs a body or a program in a child process group, capturing its output and collecting
// the exit status of every process it leaves behind.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct ChildOptions {
    // How the child's standard output is given.
    struct Output {
        enum Kind {
            read_to_end,    // a pipe, read until every writer has closed it (ChildResult::out)
            reader_gone,    // a pipe whose read end is closed before the child starts
            reader_leaves,  // a pipe whose read end is closed once `lines` lines were read
            file,           // `path` opened for writing, such as /dev/full or /dev/null
            closed,         // no standard output at all
            records,        // a SOCK_SEQPACKET socket: each write is one record, with the
                            // process that wrote it (ChildResult::records)
        };
        Kind kind = read_to_end;
        int lines = 0;
        std::string path;
    };
    Output output;
    // The whole group is killed once this has passed.
    std::chrono::milliseconds deadline{10000};
    // Once a process of the group has failed (it exited non-zero, was killed, or wrote to
    // standard error), the group gets this long before it is killed: the survivor of a
    // failed turn may spin or block for ever, and a zombie child of a process that does
    // not wait shows no status until its parent is gone.
    std::chrono::milliseconds grace{1000};
    // Send standard error into the standard output pipe, as a shared terminal shows it.
    bool merge_stderr = false;
    // Run the child, and every process it starts, on this core only; -1: wherever it may.
    int cpu = -1;
    // The child's, and its processes', limit on the size of a file they write (the soft
    // RLIMIT_FSIZE, in bytes, as `ulimit -f` sets it in kilobytes); -1: this process's own.
    long long file_size_limit = -1;
    // Start the child with SIGCHLD ignored, which it keeps across exec: its own children are
    // then reaped by the kernel, and no status of theirs is kept.
    bool ignore_sigchld = false;
};

struct ChildResult {
    static constexpr std::size_t kShownBytes = 2000;

    pid_t pid = -1;
    int status = -1;                   // wait status of the direct child
    std::map<pid_t, int> descendants;  // wait statuses of the processes adopted from it
    std::string out;
    // Standard output write by write, with Output::records.
    struct Record {
        pid_t writer;
        std::string text;
    };
    std::vector<Record> records;
    std::string err;
    bool killed = false;  // the group was killed at the deadline or after a failure

    // What happened, for test messages: the statuses, then the captured output, each stream
    // cut to its first and last kShownBytes bytes.
    std::string describe() const;
};

// Forks; the child runs `body` in its own process group with stdout and stderr on pipes,
// then ends with status 0 if `body` returns.
ChildResult runChild(const std::function<void()>& body, const ChildOptions& options = {});

// Runs `argv[0]` with `extraEnv` ("NAME=value") added to this process's environment.
ChildResult runProgram(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                       const ChildOptions& options = {});

bool exitedWith(int status, int code);
