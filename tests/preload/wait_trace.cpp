// Test-only LD_PRELOAD library: writes down, call by call, how each process of the program
// waits, and holds a process at a chosen moment until its partner has reached a given point,
// so that the tests read the waits' exact steps instead of timing them.
//
//   WAIT_TRACE_DIR     each process writes its trace to DIR/parent or DIR/child at exit: one
//                      line of words, each "WORD" or "WORD*COUNT" for COUNT in a row: 1, 2 or 3
//                      for a poll (sem_getvalue) that read that turn, y a sched_yield, z a sleep
//                      of 0, sN a sleep of N ms (passed on as a sleep of 0), c a read of the
//                      monotonic clock by the program, w a look by the program at whether a
//                      child has ended (waitid), hold-timeout a hold that gave up, and last
//                      events-lost if the trace outgrew its memory
//   WAIT_TRACE_CLOCK_STEP_NS  if set, the monotonic clock the program reads advances by this
//                      many ns at each read, and by nothing else
//   WAIT_TRACE_NO_AFFINITY  if set, sched_getaffinity fails with EINVAL
//   WAIT_TRACE_HOLD    rules "WHO WHEN UNTIL N" separated by ';': process WHO (parent or child)
//                      is held, once its poll has released the lock, at WHEN: turnT, the poll
//                      that saw its Tth turn, before it takes the turn; afterT, the first failed
//                      poll after its Tth turn (after0: the first of the run), if there is one;
//                      or end, the poll that saw the end; until UNTIL: steps, the other process
//                      has made N steps (yields and sleeps) in the wait that follows the turn
//                      this one handed over last; long, N sleeps of 1 ms or more there; polls, N failed
//                      polls there; or gone, the other process has ended. Each hold gives up
//                      after 5 s.
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "preload.h"

namespace {

using preload::real;

enum Role { kParent = 0, kChild = 1 };

// What the two processes see of each other: made before the fork, so shared by both.
struct Shared {
    std::atomic<long> turns[2];        // polls that saw the process's own turn
    std::atomic<long> steps[2];        // in its current wait
    std::atomic<long> longSleeps[2];   // in its current wait
    std::atomic<long> failedPolls[2];  // in its current wait
    std::atomic<pid_t> pids[2];
};
Shared* shared = nullptr;

Role role = kParent;
long own_turns = 0;
bool failed_since_turn = false;
long clock_reads = 0;

struct Hold {
    Role who = kParent;
    long after = -1;      // -1: at the end
    bool atTurn = false;  // at the poll that saw turn `after`, not the first failed one after it
    std::string until;
    long n = 0;
    bool armed = false;
    bool done = false;
};

// Never destroyed: the trace is written after the program's own exit-time destructors.
std::vector<Hold>& holds()
{
    static std::vector<Hold>& all = *new std::vector<Hold>();
    return all;
}

// The trace, counted as it is made, in memory that is there from the start: the calls come
// from any library, the sanitizer runtime's allocator among them (which reads the clock while
// it holds its lock), so recording one must not allocate.
enum Kind : char {
    kPoll = 'p',
    kYield = 'y',
    kZero = 'z',
    kLong = 's',
    kClock = 'c',
    kWaitid = 'w',
    kTimeout = 't'
};
struct Event {
    Kind kind;
    long value;
    long count;
};
constexpr std::size_t kMostEvents = 1 << 18;
Event events[kMostEvents];
std::size_t event_count = 0;
bool events_lost = false;

void note(Kind kind, long value = 0)
{
    if (event_count > 0 && events[event_count - 1].kind == kind && events[event_count - 1].value == value) {
        ++events[event_count - 1].count;
    } else if (event_count < kMostEvents) {
        events[event_count++] = {kind, value, 1};
    } else {
        events_lost = true;
    }
}

std::string wordOf(const Event& e)
{
    switch (e.kind) {
    case kPoll:
        return std::to_string(e.value);
    case kLong:
        return "s" + std::to_string(e.value);
    case kTimeout:
        return "hold-timeout";
    default:
        return std::string(1, e.kind);
    }
}

// The program's own code. Of the clock reads only the ones it makes are traced: the sanitizer
// runtime reads the clock too. (Its interceptor of clock_gettime hides the program's reads as
// well, so a sanitizer build's waits cannot be traced.)
std::uintptr_t program_start = 0;
std::uintptr_t program_end = 0;

bool fromProgram(const void* caller)
{
    const auto at = reinterpret_cast<std::uintptr_t>(caller);
    return at >= program_start && at < program_end;
}

// The executable is the first object dl_iterate_phdr reports.
int findProgram(dl_phdr_info* info, size_t /*size*/, void* /*data*/)
{
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type == PT_LOAD) {
            const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
            program_start = program_start == 0 ? start : std::min(program_start, start);
            program_end = std::max(program_end, static_cast<std::uintptr_t>(start + segment.p_memsz));
        }
    }
    return 1;
}

long long clock_step_ns = -1;  // -1: the real clock

int ownTurn()
{
    return role == kParent ? 2 : 1;
}

Role other()
{
    return role == kParent ? kChild : kParent;
}

void step(bool isLong)
{
    if (shared != nullptr) {
        ++shared->steps[role];
        if (isLong) {
            ++shared->longSleeps[role];
        }
    }
}

timespec realNow()
{
    timespec t{};
    (void)preload::realClock(CLOCK_MONOTONIC, &t);
    return t;
}

bool otherGone()
{
    const pid_t pid = shared->pids[other()];
    if (role == kChild) {
        return getppid() != pid;
    }
    siginfo_t info{};
    const int r = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    return r == 0 ? info.si_pid == pid : errno == ECHILD;
}

// Holds this process until the rule's condition holds, or 5 s have passed.
void hold(const Hold& h)
{
    const int saved = errno;
    // The turn of the other process that this one handed over: the parent's Tth, or the
    // child's (T+1)th, after its Tth turn; the one before, at its Tth.
    const long ownLast = h.atTurn ? h.after - 1 : h.after;
    const long handedTurn = role == kChild ? ownLast : ownLast + 1;
    const auto reached = [&h, handedTurn] {
        if (h.until == "gone") {
            return otherGone();
        }
        if (shared->turns[other()] < handedTurn) {
            return false;
        }
        if (h.until == "polls") {
            return shared->failedPolls[other()] >= h.n;
        }
        return (h.until == "long" ? shared->longSleeps[other()] : shared->steps[other()]) >= h.n;
    };
    const timespec start = realNow();
    while (!reached()) {
        const timespec t = realNow();
        if (t.tv_sec - start.tv_sec >= 5) {
            note(kTimeout);
            break;
        }
        (void)poll(nullptr, 0, 1);
    }
    errno = saved;
}

__attribute__((constructor)) void install()
{
    (void)dl_iterate_phdr(findProgram, nullptr);
    preload::lookUpClock();
    if (const char* step = std::getenv("WAIT_TRACE_CLOCK_STEP_NS")) {
        clock_step_ns = std::strtoll(step, nullptr, 10);
    }
    // An anonymous mapping takes -1 for its descriptor, which cppcheck takes for a bad one.
    // cppcheck-suppress invalidFunctionArg
    void* map = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (map != MAP_FAILED) {
        shared = new (map) Shared{};
        shared->pids[kParent] = getpid();
    }
    const char* text = std::getenv("WAIT_TRACE_HOLD");
    std::stringstream list(text != nullptr ? text : "");
    for (std::string one; std::getline(list, one, ';');) {
        std::istringstream words(one);
        std::string who;
        std::string when;
        Hold h;
        if (words >> who >> when >> h.until >> h.n) {
            h.who = who == "child" ? kChild : kParent;
            h.atTurn = when.rfind("turn", 0) == 0;
            if (when.rfind("after", 0) == 0 || h.atTurn) {
                h.after = std::strtol(when.c_str() + (h.atTurn ? 4 : 5), nullptr, 10);
            }
            holds().push_back(h);
        }
    }
}

__attribute__((destructor)) void report()
{
    const char* dir = std::getenv("WAIT_TRACE_DIR");
    if (dir == nullptr) {
        return;
    }
    std::string line;
    for (std::size_t i = 0; i < event_count; ++i) {
        line += wordOf(events[i]) + (events[i].count > 1 ? "*" + std::to_string(events[i].count) : "") + " ";
    }
    line += events_lost ? "events-lost\n" : "\n";
    const std::string path = std::string(dir) + (role == kParent ? "/parent" : "/child");
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    (void)!write(fd, line.data(), line.size());
    (void)close(fd);
}

}  // namespace

extern "C" {

pid_t fork()
{
    static const auto next = real<pid_t (*)()>("fork");
    const pid_t pid = next();
    const int err = errno;
    if (pid == 0) {
        role = kChild;
        own_turns = 0;
        failed_since_turn = false;
        event_count = 0;
        events_lost = false;
        if (shared != nullptr) {
            shared->pids[kChild] = getpid();
        }
    } else if (pid > 0 && shared != nullptr) {
        shared->pids[kChild] = pid;
    }
    errno = err;
    return pid;
}

int sem_getvalue(sem_t* sem, int* sval)
{
    static const auto next = real<int (*)(sem_t*, int*)>("sem_getvalue");
    const int result = next(sem, sval);
    if (result != 0) {
        return result;
    }
    const int err = errno;
    note(kPoll, *sval);
    if (*sval == ownTurn() || *sval == 3) {
        if (*sval == ownTurn()) {
            ++own_turns;
        }
        failed_since_turn = false;
        if (shared != nullptr) {
            shared->steps[role] = 0;
            shared->longSleeps[role] = 0;
            shared->failedPolls[role] = 0;
            shared->turns[role] = own_turns;
        }
    }
    for (Hold& h : holds()) {
        if (h.done || h.who != role) {
            continue;
        }
        const bool atEnd = h.after < 0 && *sval == 3;
        const bool atTurn = h.atTurn && *sval == ownTurn() && own_turns == h.after;
        const bool firstFailed = h.after >= 0 && !h.atTurn && *sval != ownTurn() && *sval != 3 &&
                                 !failed_since_turn && own_turns == h.after;
        h.armed = atEnd || atTurn || firstFailed;
    }
    if (*sval != ownTurn() && *sval != 3) {
        failed_since_turn = true;
        if (shared != nullptr) {
            ++shared->failedPolls[role];
        }
    }
    errno = err;
    return result;
}

int sem_post(sem_t* sem)
{
    static const auto next = real<int (*)(sem_t*)>("sem_post");
    const int result = next(sem);
    for (Hold& h : holds()) {
        if (h.armed && shared != nullptr) {
            h.armed = false;
            h.done = true;
            hold(h);
        }
    }
    return result;
}

int sched_yield() noexcept
{
    static const auto next = real<int (*)()>("sched_yield");
    note(kYield);
    step(false);
    return next();
}

int nanosleep(const timespec* requested_time, timespec* remaining)
{
    static const auto next = real<int (*)(const timespec*, timespec*)>(preload::kNanosleep);
    if (requested_time == nullptr) {
        return next(requested_time, remaining);
    }
    if (requested_time->tv_sec > 0 || requested_time->tv_nsec >= 1000000L) {
        note(kLong, static_cast<long>(requested_time->tv_sec * 1000L + requested_time->tv_nsec / 1000000L));
        step(true);
        const timespec none{};
        return next(&none, remaining);
    }
    note(kZero);
    step(false);
    return next(requested_time, remaining);
}

int clock_gettime(clockid_t clock_id, timespec* tp) noexcept
{
    if (clock_id != CLOCK_MONOTONIC || !fromProgram(__builtin_return_address(0))) {
        return preload::realClock(clock_id, tp);
    }
    note(kClock);
    if (clock_step_ns < 0) {
        return preload::realClock(clock_id, tp);
    }
    // From 1000 s on, so that no difference the program takes starts below zero.
    const long long ns = 1000LL * 1000000000LL + ++clock_reads * clock_step_ns;
    tp->tv_sec = static_cast<time_t>(ns / 1000000000LL);
    tp->tv_nsec = static_cast<long>(ns % 1000000000LL);
    return 0;
}

int waitid(idtype_t idtype, id_t id, siginfo_t* infop, int options)
{
    static const auto next = real<int (*)(idtype_t, id_t, siginfo_t*, int)>("waitid");
    if (fromProgram(__builtin_return_address(0))) {
        note(kWaitid);
    }
    return next(idtype, id, infop, options);
}

int sched_getaffinity(pid_t pid, size_t cpusetsize, cpu_set_t* cpuset) noexcept
{
    if (std::getenv("WAIT_TRACE_NO_AFFINITY") != nullptr) {
        errno = EINVAL;
        return -1;
    }
    static const auto next = real<int (*)(pid_t, size_t, cpu_set_t*)>("sched_getaffinity");
    return next(pid, cpusetsize, cpuset);
}

}  // extern "C"
