// motion_pingpong_private_shm: runs a command with a /dev/shm of its own (private_shm::enter), so
// that its runs of the program neither meet nor disturb another's names.
//
//   motion_pingpong_private_shm COMMAND [ARGUMENT...]
//
// Exits 2, saying why, when /dev/shm cannot be made private, else becomes the command.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "private_shm.h"

int main(int argc, char** argv)
{
    if (argc < 2) {
        (void)std::fprintf(stderr, "usage: %s COMMAND [ARGUMENT...]\n", argv[0]);
        return 2;
    }
    const std::string fault = private_shm::enter();
    if (!fault.empty()) {
        (void)std::fprintf(stderr, "%s: no /dev/shm of its own: %s\n", argv[0], fault.c_str());
        return 2;
    }
    execvp(argv[1], argv + 1);
    std::perror(argv[1]);
    return 127;
}
