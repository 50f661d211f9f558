// Gives the program a child it did not fork, one that has already ended and is left unreaped.
// Built two ways: as an LD_PRELOAD library, whose constructor forks that child before the
// program's main; and, with EXTRA_CHILD_EXEC, as a program that forks it and then becomes the
// command it is given, which inherits the child across exec.
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace {

// The child ends at once with this status; the caller returns once it has ended, leaving it
// unreaped (WNOWAIT).
constexpr int kExtraChildStatus = 7;

void forkEndedChild()
{
    const pid_t pid = fork();
    if (pid == 0) {
        _exit(kExtraChildStatus);
    }
    if (pid > 0) {
        siginfo_t info{};
        (void)waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
    }
}

#ifndef EXTRA_CHILD_EXEC
__attribute__((constructor)) void install()
{
    forkEndedChild();
}
#endif

}  // namespace

#ifdef EXTRA_CHILD_EXEC
int main(int argc, char** argv)
{
    if (argc < 2) {
        (void)std::fprintf(stderr, "usage: %s COMMAND [ARG...]\n", argv[0]);
        return 2;
    }
    forkEndedChild();
    execv(argv[1], argv + 1);
    std::perror(argv[1]);
    return 127;
}
#endif
