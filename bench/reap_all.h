// Waits for every child of a child subreaper, the adopted orphans included.
#pragma once

#include <sys/wait.h>

#include <cerrno>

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
