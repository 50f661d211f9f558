// The names lock: one flock file for every user of the machine, and a wait that is bounded and said.
#include "names_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

namespace names_lock {

const char* const kFile = "/tmp/motion_pingpong_names.lock";
const char* const kWaitVariable = "MOTION_PINGPONG_NAMES_WAIT";

namespace {

using Clock = std::chrono::steady_clock;

// Between two checks of a wait, so that it can be said again and ended on time.
constexpr std::chrono::seconds kTick{1};
constexpr std::chrono::seconds kSayAgainEvery{10};

// Opens `path` for reading, making it first when it is missing. An existing file is opened
// without O_CREAT, which fs.protected_regular refuses for another user's file in /tmp.
int openOrMake(const std::string& path)
{
    for (;;) {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0 || errno != ENOENT) {
            return fd;
        }
        const int made = open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (made >= 0) {
            // The umask took bits from 0666; whoever comes next needs them all.
            (void)fchmod(made, 0666);
            return made;
        }
        if (errno != EEXIST) {
            return -1;
        }
        // Made by another process in between: open that one.
    }
}

std::string cannotOpen(const std::string& path, int err)
{
    std::ostringstream why;
    why << "cannot open " << path << ": " << std::strerror(err);
    struct stat st = {};
    if (stat(path.c_str(), &st) == 0) {
        char mode[8];
        (void)std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        why << " (owner uid " << st.st_uid << ", mode " << mode << "); its owner or root can let every user"
            << " lock it with `chmod 0666 " << path << "`";
    }
    return why.str();
}

void onTick(int /*signal*/) {}

// Interrupts a blocking flock every kTick while it lives; the old handler and timer come back after.
class Ticker {
public:
    Ticker()
    {
        struct sigaction tick = {};
        tick.sa_handler = onTick;
        sigemptyset(&tick.sa_mask);
        tick.sa_flags = 0;  // no SA_RESTART: flock must return with EINTR
        sigaction(SIGALRM, &tick, &oldAction);
        itimerval every{};
        every.it_interval.tv_sec = kTick.count();
        every.it_value.tv_sec = kTick.count();
        setitimer(ITIMER_REAL, &every, &oldTimer);
    }
    ~Ticker()
    {
        setitimer(ITIMER_REAL, &oldTimer, nullptr);
        sigaction(SIGALRM, &oldAction, nullptr);
    }
    Ticker(const Ticker&) = delete;
    Ticker& operator=(const Ticker&) = delete;

private:
    struct sigaction oldAction = {};
    itimerval oldTimer{};
};

// Says why a test waits, on standard error and on the terminal that started the run, if any:
// ctest shows a passing test's standard error only with -V.
void sayWaiting(const std::string& line)
{
    std::cerr << line << std::endl;
    const int tty = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (tty >= 0) {
        const std::string text = line + "\n";
        const ssize_t written = write(tty, text.data(), text.size());
        (void)written;
        close(tty);
    }
}

std::string heldBy(int fd)
{
    const std::string holder = holderOf(fd);
    return holder.empty() ? "another test run or benchmark holds it" : "held by " + holder;
}

}  // namespace

std::chrono::seconds configuredWait()
{
    const char* text = std::getenv(kWaitVariable);
    if (text == nullptr || *text == '\0') {
        return kDefaultWait;
    }
    char* end = nullptr;
    const long seconds = std::strtol(text, &end, 10);
    return *end == '\0' && seconds >= 0 ? std::chrono::seconds(seconds) : kDefaultWait;
}

std::string holderOf(int fd)
{
    struct stat st = {};
    if (fstat(fd, &st) != 0) {
        return "";
    }
    // /proc/locks names a file as MAJOR:MINOR:INODE, the device numbers in hex.
    char file[64];
    (void)std::snprintf(file, sizeof file, "%02x:%02x:%lu", major(st.st_dev), minor(st.st_dev),
                        static_cast<unsigned long>(st.st_ino));
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        std::istringstream words(line);
        std::string number, kind, mode, access, pid, where;
        words >> number >> kind;
        if (kind == "->") {
            continue;  // a waiter, not the holder
        }
        words >> mode >> access >> pid >> where;
        if (kind != "FLOCK" || where != file) {
            continue;
        }
        std::ifstream cmdline("/proc/" + pid + "/cmdline");
        std::string command((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
        for (char& c : command) {
            c = c == '\0' ? ' ' : c;
        }
        while (!command.empty() && command.back() == ' ') {
            command.pop_back();
        }
        return "process " + pid + (command.empty() ? "" : " (" + command + ")");
    }
    return "";
}

Lock::Lock(const std::string& path, std::chrono::seconds wait) : fd(openOrMake(path))
{
    if (fd < 0) {
        why = cannotOpen(path, errno);
        return;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        return;
    }
    if (errno != EWOULDBLOCK) {
        why = "cannot lock " + path + ": " + std::strerror(errno);
        close(fd);
        fd = -1;
        return;
    }
    // A wait on another run must not look like a hung test.
    sayWaiting("waiting up to " + std::to_string(wait.count()) + " s for " + path + ": " + heldBy(fd));
    const auto start = Clock::now();
    auto sayAgain = start + kSayAgainEvery;
    int taken = -1;
    {
        const Ticker ticker;
        while (Clock::now() - start < wait) {
            taken = flock(fd, LOCK_EX);
            if (taken == 0 || errno != EINTR) {
                break;
            }
            if (Clock::now() >= sayAgain) {
                const auto waited = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start);
                sayWaiting("still waiting for " + path + " after " + std::to_string(waited.count()) +
                           " s: " + heldBy(fd));
                sayAgain += kSayAgainEvery;
            }
        }
    }
    if (taken == 0) {
        return;
    }
    why = "gave up waiting for " + path + " after " + std::to_string(wait.count()) + " s (" + kWaitVariable +
          " sets how long): " + heldBy(fd);
    close(fd);
    fd = -1;
}

Lock::~Lock()
{
    if (fd >= 0) {
        close(fd);
    }
}

}  // namespace names_lock
