// motion_pingpong_reap: runs a command and ends only once every process it started has ended.
//
//   motion_pingpong_reap command [argument...]
//
// As a child subreaper it inherits the orphans of the command (motion_pingpong's parent does
// not wait for its child) and waits for them, so their processor time is counted in this
// process's own resource usage, which is what hyperfine reports as User and System time.
// Exits with the first failure among them (the exit code, or 128 plus the signal), else 0.
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "reap_all.h"

int main(int argc, char** argv)
{
    if (argc < 2) {
        (void)std::fprintf(stderr, "usage: %s command [argument...]\n", argv[0]);
        return 2;
    }
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
        std::perror("prctl(PR_SET_CHILD_SUBREAPER)");
        return 2;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        return 2;
    }
    if (pid == 0) {
        execvp(argv[1], argv + 1);
        std::perror(argv[1]);
        _exit(127);
    }
    int result = 0;
    reapAll([&result](int status) {
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (result == 0) {
            result = code;
        }
    });
    return result;
}
