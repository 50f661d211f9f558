// The machine-wide lock that runs of the program take before they use the names "/semaphore" and "/state".
#pragma once

#include <chrono>
#include <string>

namespace names_lock {

// The file every test run and benchmark on this machine locks (flock) around its runs.
extern const char* const kFile;
// Seconds a wait for the lock may last, when set; else kDefaultWait.
extern const char* const kWaitVariable;
constexpr std::chrono::seconds kDefaultWait{180};

// The wait that kWaitVariable sets, or kDefaultWait when it is unset or not a whole number.
std::chrono::seconds configuredWait();

// Holds an exclusive flock of `path` for its life. The file is made readable and writable by
// everyone when it is made, and only read access is asked for when it is opened: a file left by
// another user, or by an older version at the mode its umask gave, serves every user alike.
// A wait is said on standard error, with the holder where /proc/locks tells it, and ends after
// `wait`.
class Lock {
public:
    Lock(const std::string& path, std::chrono::seconds wait);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    bool held() const { return fd >= 0; }
    // Why the lock is not held, with what to do about it; "" when it is.
    const std::string& fault() const { return why; }

private:
    int fd = -1;
    std::string why;
};

// The process that holds an flock of the open file `fd`, as "process PID (COMMAND LINE)", or ""
// when /proc/locks does not say.
std::string holderOf(int fd);

}  // namespace names_lock
