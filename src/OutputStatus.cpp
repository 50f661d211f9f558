// The errno of the first failed write to standard output, and the status it gives the run.
#include "OutputStatus.h"

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>

void OutputStatus::noteOutput() noexcept
{
    if (stdout_errno < 0 && out.fail()) {
        stdout_errno = errno;
    }
}

int OutputStatus::runStatus(std::ostream& err) const
{
    if (stdout_errno < 0) {
        return 0;
    }
    if (stdout_errno != EPIPE) {
        std::string line = "motion_pingpong: cannot write standard output";
        if (stdout_errno != 0) {
            line += std::string(": ") + std::strerror(stdout_errno);
        }
        err << line + "\n";
    }
    return 1;
}
