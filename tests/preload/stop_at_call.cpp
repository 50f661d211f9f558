// Test-only LD_PRELOAD library: sends a process of the program a signal, or holds it up, at a
// chosen call of a semaphore function or of fork, so that a test can end a worker at a known
// moment; and logs the sleeps of a millisecond or more that the program asks for.
//
//   STOP_AT  one or more rules, separated by ';', each "WHO FUNC NTH WHEN ACTION":
//            WHO     parent or child (calls made before the first fork count as the parent's)
//            FUNC    sem_wait, sem_clockwait (the parent's take of the lock), sem_post,
//                    sem_getvalue, sem_close or fork (whose "after" is in both processes)
//            NTH     the call that acts, counting from 1 in that process; 0: every call
//            WHEN    before (the real call is not made yet), after (it has returned), or
//                    afterV: after, and only when the last sem_getvalue since the last sem_wait
//                    read V (a poll that saw V: the lock is held only from the poll's take
//                    to its release); or raisedV: after a sem_post that left the count at V
//                    (3 only for the state's raise to its end, the lock never being above 1)
//            ACTION  a signal number, raised in that process, or pause=MS, a sleep of MS ms
//
//   STOP_SLEEPS_FILE  if set, each process appends a line "PID MS MS ..." to it at exit: the
//            lengths of its sleeps of 1 ms or more, in order
//
//   STOP_COARSE_NS  if set, each reading of CLOCK_MONOTONIC_COARSE is moved back to the last
//            moment at this many nanoseconds past a whole second (less than a second back), so
//            that a deadline made from it falls where the test chooses
//   STOP_TAKES_FILE  if set, each process appends a line "PID TAKE TAKE ..." to it at exit: its
//            timed takes (sem_clockwait with a deadline after the clock's zero), in order, each
//            "READING>DEADLINE" with the last reading of CLOCK_MONOTONIC_COARSE before it ("-"
//            when there was none since the last take), both as SECONDS.NANOSECONDS, and "*COUNT"
//            for COUNT equal ones in a row
//
// Each poll takes the lock, reads the state and releases the lock, and a worker's turn
// follows its one poll that saw its own state: "child sem_post 5 after1 9" kills the child
// as it is about to take its fifth turn, not holding the lock, and "child sem_getvalue 5
// after1 9" kills it at the same moment but holding the lock.
#include <fcntl.h>
#include <semaphore.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "preload.h"

namespace {

using preload::real;

struct Rule {
    std::string who;
    std::string func;
    unsigned nth = 0;
    bool before = true;
    int value = -1;   // the state the last poll read, for afterV; -1: any
    int raised = -1;  // the count a sem_post left, for raisedV; -1: any
    int signal = 0;   // 0: pause instead
    long pauseMs = 0;
    unsigned calls = 0;
};

int last_read = -1;    // by sem_getvalue since the last sem_wait; -1: none
int last_posted = -1;  // the count the sem_post being acted on left; -1: none or unknown

// Never destroyed: the rules for sem_close act inside exit(), after this library's own
// static objects would have gone.
std::vector<Rule>& rules()
{
    static std::vector<Rule>& all = *new std::vector<Rule>([] {
        std::vector<Rule> parsed;
        const char* text = std::getenv("STOP_AT");
        std::stringstream list(text != nullptr ? text : "");
        for (std::string one; std::getline(list, one, ';');) {
            std::istringstream words(one);
            Rule r;
            std::string when;
            std::string action;
            if (!(words >> r.who >> r.func >> r.nth >> when >> action)) {
                continue;
            }
            r.before = when == "before";
            if (when.size() > 5 && when.compare(0, 5, "after") == 0) {
                r.value = static_cast<int>(std::strtol(when.c_str() + 5, nullptr, 10));
            }
            if (when.size() > 6 && when.compare(0, 6, "raised") == 0) {
                r.raised = static_cast<int>(std::strtol(when.c_str() + 6, nullptr, 10));
            }
            if (action.rfind("pause=", 0) == 0) {
                r.pauseMs = std::strtol(action.c_str() + 6, nullptr, 10);
            } else {
                r.signal = static_cast<int>(std::strtol(action.c_str(), nullptr, 10));
            }
            parsed.push_back(r);
        }
        return parsed;
    }());
    return all;
}

// Acts on every rule for this call of `func` at this point of it.
void at(const char* func, bool before)
{
    for (Rule& r : rules()) {
        if (r.func != func || r.before != before || r.who != (preload::inChild() ? "child" : "parent") ||
            (r.value >= 0 && r.value != last_read) || (r.raised >= 0 && r.raised != last_posted)) {
            continue;
        }
        // Counted once a call, at the point the rule names.
        ++r.calls;
        if (r.nth != 0 && r.calls != r.nth) {
            continue;
        }
        if (r.signal != 0) {
            (void)raise(r.signal);
        } else {
            // The real one: the program's own sleeps are the ones logged.
            static const auto realSleep = real<int (*)(const timespec*, timespec*)>(preload::kNanosleep);
            const timespec pause{r.pauseMs / 1000, (r.pauseMs % 1000) * 1000000L};
            (void)realSleep(&pause, nullptr);
        }
    }
}

// The sleeps of this process that count, in milliseconds; never destroyed, like the rules.
std::vector<long>& sleeps()
{
    static std::vector<long>& all = *new std::vector<long>();
    return all;
}

void noteSleep(const timespec* requested)
{
    if (requested != nullptr && (requested->tv_sec > 0 || requested->tv_nsec >= 1000000L)) {
        // tv_sec is 64 bits wide where long is not (32-bit ARM with a 64-bit time_t).
        sleeps().push_back(static_cast<long>(requested->tv_sec * 1000L + requested->tv_nsec / 1000000L));
    }
}

// Appends a process's line to the file at path in one write, so that the processes' lines do
// not mix.
void appendLine(const char* path, const std::string& line)
{
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        (void)!write(fd, line.data(), line.size());
        close(fd);
    }
}

// This process's line in STOP_SLEEPS_FILE.
struct SleepLog {
    SleepLog() = default;
    SleepLog(const SleepLog&) = delete;
    SleepLog& operator=(const SleepLog&) = delete;
    ~SleepLog()
    {
        const char* path = std::getenv("STOP_SLEEPS_FILE");
        if (path == nullptr) {
            return;
        }
        std::string line = std::to_string(getpid());
        for (const long ms : sleeps()) {
            line += " " + std::to_string(ms);
        }
        appendLine(path, line + "\n");
    }
};
// Made when the library is loaded, before the program's own objects: destroyed after them.
const SleepLog sleep_log;

// The timed takes, counted as they are made, in memory that is there from the start: the clock
// is read by any library, an allocator among them, so noting a reading must not allocate.
struct Take {
    bool read;  // a reading came before it
    timespec reading;
    timespec deadline;
    long count;
};
constexpr std::size_t kMostTakes = 256;
Take takes[kMostTakes];
std::size_t take_count = 0;
bool takes_lost = false;
bool have_reading = false;
timespec last_reading{};
long coarse_ns = -1;  // -1: the real coarse clock

bool same(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

void noteTake(const timespec& deadline)
{
    const Take take{have_reading, have_reading ? last_reading : timespec{}, deadline, 1};
    have_reading = false;
    if (take_count > 0) {
        Take& last = takes[take_count - 1];
        if (last.read == take.read && same(last.reading, take.reading) &&
            same(last.deadline, take.deadline)) {
            ++last.count;
            return;
        }
    }
    if (take_count < kMostTakes) {
        takes[take_count++] = take;
    } else {
        takes_lost = true;
    }
}

std::string timeWord(const timespec& t)
{
    char text[48];
    (void)std::snprintf(text, sizeof text, "%lld.%09ld", static_cast<long long>(t.tv_sec),
                        static_cast<long>(t.tv_nsec));
    return text;
}

// This process's line in STOP_TAKES_FILE.
struct TakeLog {
    TakeLog() = default;
    TakeLog(const TakeLog&) = delete;
    TakeLog& operator=(const TakeLog&) = delete;
    ~TakeLog()
    {
        const char* path = std::getenv("STOP_TAKES_FILE");
        if (path == nullptr) {
            return;
        }
        std::string line = std::to_string(getpid());
        for (std::size_t i = 0; i < take_count; ++i) {
            const Take& t = takes[i];
            line += " " + (t.read ? timeWord(t.reading) : "-") + ">" + timeWord(t.deadline) +
                    (t.count > 1 ? "*" + std::to_string(t.count) : "");
        }
        appendLine(path, line + (takes_lost ? " takes-lost\n" : "\n"));
    }
};
const TakeLog take_log;

// Looked up once the library is loaded.
__attribute__((constructor)) void findClock()
{
    preload::lookUpClock();
    if (const char* ns = std::getenv("STOP_COARSE_NS")) {
        coarse_ns = std::strtol(ns, nullptr, 10);
    }
}

// The real call between the two points; errno is the real call's.
template <typename Fn, typename... Args>
int around(const char* func, Fn next, Args... args)
{
    at(func, true);
    const int result = next(args...);
    const int err = errno;
    at(func, false);
    errno = err;
    return result;
}

}  // namespace

extern "C" {

int sem_wait(sem_t* sem)
{
    static const auto next = real<int (*)(sem_t*)>("sem_wait");
    last_read = -1;
    return around("sem_wait", next, sem);
}

int sem_clockwait(sem_t* sem, clockid_t clock, const timespec* abstime)
{
    static const auto next = real<int (*)(sem_t*, clockid_t, const timespec*)>(preload::kSemClockwait);
    last_read = -1;
    if (abstime->tv_sec != 0 || abstime->tv_nsec != 0) {
        noteTake(*abstime);
    }
    return around("sem_clockwait", next, sem, clock, abstime);
}

int sem_post(sem_t* sem)
{
    static const auto next = real<int (*)(sem_t*)>("sem_post");
    static const auto getValue = real<int (*)(sem_t*, int*)>("sem_getvalue");
    at("sem_post", true);
    const int result = next(sem);
    const int err = errno;
    int count = -1;
    // Read behind the program's back: its own polls are the only sem_getvalue calls it sees.
    last_posted = result == 0 && getValue(sem, &count) == 0 ? count : -1;
    at("sem_post", false);
    last_posted = -1;
    errno = err;
    return result;
}

int sem_getvalue(sem_t* sem, int* sval)
{
    static const auto next = real<int (*)(sem_t*, int*)>("sem_getvalue");
    at("sem_getvalue", true);
    const int result = next(sem, sval);
    const int err = errno;
    last_read = result == 0 ? *sval : -1;
    at("sem_getvalue", false);
    errno = err;
    return result;
}

int sem_close(sem_t* sem)
{
    static const auto next = real<int (*)(sem_t*)>("sem_close");
    return around("sem_close", next, sem);
}

pid_t fork()
{
    at("fork", true);
    const pid_t pid = preload::forkMarkingChild();
    const int err = errno;
    if (pid == 0) {
        for (Rule& r : rules()) {
            r.calls = 0;
        }
        sleeps().clear();
        take_count = 0;
        takes_lost = false;
        have_reading = false;
    }
    at("fork", false);
    errno = err;
    return pid;
}

int nanosleep(const timespec* requested_time, timespec* remaining)
{
    static const auto next = real<int (*)(const timespec*, timespec*)>(preload::kNanosleep);
    noteSleep(requested_time);
    return next(requested_time, remaining);
}

int clock_nanosleep(clockid_t clock_id, int flags, const timespec* req, timespec* rem)
{
    static const auto next =
        real<int (*)(clockid_t, int, const timespec*, timespec*)>(preload::kClockNanosleep);
    if (flags == 0) {
        noteSleep(req);
    }
    return next(clock_id, flags, req, rem);
}

int clock_gettime(clockid_t clock_id, timespec* tp) noexcept
{
    const int result = preload::realClock(clock_id, tp);
    if (result != 0 || clock_id != CLOCK_MONOTONIC_COARSE) {
        return result;
    }
    if (coarse_ns >= 0) {
        if (tp->tv_nsec < coarse_ns) {
            --tp->tv_sec;
        }
        tp->tv_nsec = coarse_ns;
    }
    have_reading = true;
    last_reading = *tp;
    return result;
}

}  // extern "C"
