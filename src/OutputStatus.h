// The status of a process whose standard output may have failed: the errno of its first failed
// write, and the exit status and line that tell it.
#pragma once

#include <ostream>

class OutputStatus {
public:
    // `watched`: the stream whose writes are noted, standard output in the program.
    explicit OutputStatus(const std::ostream& watched) noexcept : out(watched) {}

    // Called right after each output statement, before any other call can change errno: once the
    // stream has failed, later writes to it do nothing, so the errno seen here is the failed
    // write's (a failure inside mot.print() is seen after the turn's last line, which then writes
    // nothing).
    void noteOutput() noexcept;

    // The status of a process whose run is over. A failed output is told on `err` in one write,
    // so that the two processes' lines do not mix; a reader that went away (EPIPE) is not, as a
    // writer into a pipe ends quietly then.
    int runStatus(std::ostream& err) const;

private:
    const std::ostream& out;
    int stdout_errno = -1;  // -1 while no write has failed
};
