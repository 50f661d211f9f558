// Tests of CNamedSemaphore on names unique to this test process.
#include <fcntl.h>
#include <semaphore.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "CNamedSemaphore.h"
#include "case_name.h"
#include "child_process.h"
#include "semaphore_probe.h"
#include "transcript.h"

namespace {

using semaphore_probe::exists;
using transcript::destructorLine;
using transcript::label;
using transcript::Process;

// A name no other test process uses; sem_unlink of it on destruction keeps failed tests tidy.
class UniqueName {
public:
    // The process id keeps test processes running at the same time apart, and the counter keeps
    // names within one process apart: the first object in process 4711 gets "/mpp_test_4711_1",
    // the second "/mpp_test_4711_2".
    UniqueName() : text("/mpp_test_" + std::to_string(getpid()) + "_" + std::to_string(++counter)) {}
    // When the semaphore under test has already removed the name, this call just fails, and its
    // result is ignored.
    ~UniqueName() { sem_unlink(text.c_str()); }
    UniqueName(const UniqueName&) = delete;
    UniqueName& operator=(const UniqueName&) = delete;

    const char* c_str() const { return text.c_str(); }

private:
    static inline int counter = 0;
    std::string text;
};

TEST(NamedSemaphore, CreatesCountsAndRemovesItsName)
{
    const UniqueName name;
    testing::internal::CaptureStdout();
    {
        // The inner block ends the semaphore's life while stdout is still captured, so its
        // destructor line can be compared below.
        CNamedSemaphore sem(name.c_str(), 2);
        EXPECT_TRUE(exists(name.c_str()));
        EXPECT_EQ(sem.value(), 2);
        sem.increment();
        EXPECT_EQ(sem.value(), 3);
        // The count goes from 3 to 0 here. A fourth decrement would block the test for good, since
        // nobody else posts.
        sem.decrement();
        sem.decrement();
        sem.decrement();
        EXPECT_EQ(sem.value(), 0);
    }
    // The comparison is exact, so it also shows that the constructor, increment, decrement and
    // value print nothing.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              destructorLine(name.c_str(), label(Process::Parent)) + "\n");
    EXPECT_FALSE(exists(name.c_str()));
}

TEST(NamedSemaphore, DecrementWaitsForAnIncrementFromAnotherProcess)
{
    const UniqueName name;
    testing::internal::CaptureStdout();
    // Held by pointer so that the test chooses when the destructor runs, which must be before the
    // capture ends.
    auto sem = std::make_unique<CNamedSemaphore>(name.c_str(), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child blocks here until the parent posts. It leaves by _exit, which runs no
        // destructors, so its copy prints no line; status 2 means the count was not back at 0.
        sem->decrement();
        _exit(sem->value() == 0 ? 0 : 2);
    }
    // Gives the child time to reach its decrement. If it is slower than 50 ms, the check below
    // still passes, so a busy machine cannot make the test fail.
    usleep(50 * 1000);
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child still runs; it would return the child's pid
    // if the decrement had let it finish.
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "decrement returned on a count of 0";
    sem->increment();
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(exitedWith(status, 0));
    // Destroyed while the capture is on, so the destructor line stays out of the test's own
    // output; the next call throws it away.
    sem.reset();
    testing::internal::GetCapturedStdout();
}

// A count that stays taken makes decrementWithin wait out its time, then return false; a count
// posted by another process while it waits is taken.
TEST(NamedSemaphore, DecrementWithinWaitsItsTimeThenTakesOrGivesUp)
{
    const UniqueName name;
    testing::internal::CaptureStdout();
    auto sem = std::make_unique<CNamedSemaphore>(name.c_str(), 0);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(sem->decrementWithin(200)) << "took a count that was never posted";
    const auto waited = std::chrono::steady_clock::now() - start;
    // The deadline comes from the coarse clock, a tick (10 ms at most) behind the fine one.
    EXPECT_GE(waited, std::chrono::milliseconds(150)) << "gave up before its time";
    EXPECT_LT(waited, std::chrono::seconds(10)) << "waited far longer than asked";
    EXPECT_EQ(sem->value(), 0);

    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The delay lets the parent normally be waiting already when the count is posted, far
        // inside its limit of 10 seconds.
        usleep(50 * 1000);
        sem->increment();
        _exit(0);
    }
    EXPECT_TRUE(sem->decrementWithin(10 * 1000)) << "the count posted while it waited was not taken";
    // A count of 0 shows that the posted count was really taken, not just noticed.
    EXPECT_EQ(sem->value(), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(exitedWith(status, 0));
    sem.reset();
    testing::internal::GetCapturedStdout();
}

// A failure that comes after another object's destruction still ends the process through
// exit(): the objects left are destroyed then, each removing its name, as the program's two are.
TEST(NamedSemaphore, AFailureAfterADestructionStillRemovesTheNamesLeft)
{
    const UniqueName kept;
    const UniqueName gone;
    const UniqueName existing;
    // This takes the name before the child starts, so the child's third constructor fails with
    // EEXIST.
    sem_t* held = sem_open(existing.c_str(), O_CREAT | O_EXCL, 0644, 1U);
    ASSERT_NE(held, SEM_FAILED);

    const ChildResult r = runChild([&] {
        // It must be static: exit() destroys static objects but not the locals of functions still
        // running, so a plain local would leave its name behind.
        static const CNamedSemaphore left(kept.c_str(), 1);
        {
            const CNamedSemaphore done(gone.c_str(), 1);
        }
        const CNamedSemaphore failing(existing.c_str(), 1);
    });
    // Closes this process's handle only; the name itself goes when `existing` is destroyed.
    sem_close(held);

    EXPECT_TRUE(exitedWith(r.status, 1)) << r.describe();
    // The order is the point: the object destroyed normally, then the failure message, then the
    // static object destroyed by exit(). The failing object has no line, because its constructor
    // never finished.
    EXPECT_EQ(r.out, destructorLine(gone.c_str(), label(Process::Parent)) + "\n" +
                         transcript::withNewline(transcript::kOpenFailed) +
                         destructorLine(kept.c_str(), label(Process::Parent)) + "\n")
        << r.describe();
    EXPECT_EQ(r.err, "EEXIST") << r.describe();
    EXPECT_FALSE(exists(kept.c_str())) << "the object left at the failure kept its name";
    EXPECT_FALSE(exists(gone.c_str()));
}

struct OpenFailure {
    const char* name;
    std::string semName;  // empty: a name that already exists
    // sem_open takes the count as unsigned, so -1 turns into the largest unsigned value, above
    // SEM_VALUE_MAX, and the call fails with EINVAL.
    int value;
    const char* errnoName;
};

class OpenFails : public testing::TestWithParam<OpenFailure> {};

TEST_P(OpenFails, PrintsTheMessageAndErrnoNameAndExitsWithOne)
{
    const OpenFailure& c = GetParam();
    const UniqueName existing;
    // Stays null in a row that brings its own name, and so also tells the checks at the end
    // whether there is an existing name to look at.
    sem_t* held = nullptr;
    std::string semName = c.semName;
    if (semName.empty()) {
        semName = existing.c_str();
        held = sem_open(existing.c_str(), O_CREAT | O_EXCL, 0644, 1U);
        ASSERT_NE(held, SEM_FAILED);
    }

    const ChildResult r = runChild([&] { const CNamedSemaphore sem(semName.c_str(), c.value); });

    EXPECT_TRUE(exitedWith(r.status, 1)) << c.name << ": " << r.describe();
    EXPECT_EQ(r.out, transcript::withNewline(transcript::kOpenFailed)) << c.name << ": " << r.describe();
    EXPECT_EQ(r.err, c.errnoName) << c.name << ": " << r.describe();
    if (held != nullptr) {
        // A constructor that failed does not own the name, so it must not unlink what another
        // holder created.
        EXPECT_TRUE(exists(existing.c_str())) << "the existing name must stay";
        sem_close(held);
    }
}

INSTANTIATE_TEST_SUITE_P(Open, OpenFails,
                         testing::Values(OpenFailure{"name_exists", "", 1, "EEXIST"},
                                         OpenFailure{"count_too_large", "/mpp_test_never_created", -1,
                                                     "EINVAL"}),
                         case_name::CaseName());

// After a fork, the child's copy closes and leaves the name; the creator's copy removes it,
// whichever of the two is destroyed first.
class ForkedCopies : public testing::TestWithParam<bool> {};

TEST_P(ForkedCopies, OnlyTheCreatorRemovesTheName)
{
    const bool childFirst = GetParam();
    const UniqueName name;
    // Used only when the creator goes first: the child waits on it until the parent has destroyed
    // its copy.
    int go[2];
    ASSERT_EQ(pipe(go), 0);

    testing::internal::CaptureStdout();
    auto sem = std::make_unique<CNamedSemaphore>(name.c_str(), 1);
    const std::string parentLine = destructorLine(name.c_str(), label(Process::Parent)) + "\n";
    const std::string childLine = destructorLine(name.c_str(), label(Process::Child)) + "\n";

    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // With its own write end closed, the child's read returns 0 if the parent dies early, and
        // the child exits with 3 instead of hanging.
        close(go[1]);
        char c;
        if (!childFirst && read(go[0], &c, 1) != 1) {
            _exit(3);
        }
        // Afterwards the name must still exist if the child went first, and must be gone if the
        // creator did; the comparison with childFirst covers both cases.
        sem.reset();
        // The name is removed only by the creator, never by this copy.
        _exit(exists(name.c_str()) == childFirst ? 0 : 2);
    }
    close(go[0]);
    int status = 0;
    if (childFirst) {
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(exists(name.c_str())) << "the child's copy must leave the name";
        sem.reset();
    } else {
        // The byte is written only after this, so the child cannot look for the name before the
        // creator has removed it.
        sem.reset();
        ASSERT_EQ(write(go[1], "x", 1), 1);
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
    }
    close(go[1]);
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_TRUE(exitedWith(status, 0)) << "child saw the name in the wrong state, status " << status;
    // Both processes write to the same captured stdout, so the order of the lines is the order of
    // the two destructions.
    EXPECT_EQ(out, childFirst ? childLine + parentLine : parentLine + childLine);
    EXPECT_FALSE(exists(name.c_str()));
}

INSTANTIATE_TEST_SUITE_P(Order, ForkedCopies, testing::Bool(), [](const testing::TestParamInfo<bool>& row) {
    return std::string(row.param ? "ChildFirst" : "CreatorFirst");
});

}  // namespace
