// Host-side launcher for emulated tests: makes itself a child subreaper with a /dev/shm of its
// own, then becomes the given command (the emulator running a test), which keeps both across execve.
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "private_shm.h"

int main(int argc, char** argv)
{
    if (argc < 2) {
        (void)std::fprintf(stderr, "usage: %s COMMAND [ARG...]\n", argv[0]);
        return 2;
    }
    // qemu-user refuses this prctl to the guest, so the test under it cannot set it itself.
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
        std::perror("prctl(PR_SET_CHILD_SUBREAPER)");
        return 2;
    }
    // The emulator has threads, so the test under it could not make the namespace itself; one
    // that needs it says why it is missing.
    const std::string fault = private_shm::enter();
    if (!fault.empty()) {
        (void)std::fprintf(stderr, "%s: no private /dev/shm: %s\n", argv[0], fault.c_str());
    }
    execv(argv[1], argv + 1);
    std::perror(argv[1]);
    return 127;
}
