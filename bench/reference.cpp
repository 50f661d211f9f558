// motion_pingpong_reference: the floor two processes cannot go below for motion_pingpong's
// run. A child and its parent hand over 19 times through two blocking semaphores, one per
// process's turn, and print the program's lines through iostream with the same flushes; no
// worker ever polls.
#include <fcntl.h>
#include <semaphore.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "Motion.h"
#include "SensorTag.h"
#include "transcript.h"

namespace {

using transcript::kPings;

[[noreturn]] void fail(const char* what)
{
    std::perror(what);
    _exit(2);
}

void take(sem_t* turn)
{
    while (sem_wait(turn) != 0) {
        // EINTR: no signal is handled here, but a stop and continue may interrupt the wait.
    }
}

void give(sem_t* turn)
{
    if (sem_post(turn) != 0) {
        fail("sem_post");
    }
}

// The two lines a run's semaphore objects print as they are destroyed, so that the reference
// writes as much as the program does.
void closeBoth(sem_t* childTurn, sem_t* parentTurn, const char* who)
{
    for (sem_t* turn : {childTurn, parentTurn}) {
        std::cout << "Destructor for " << (turn == childTurn ? "/semaphore" : "/state") << " Called by: ";
        (void)sem_close(turn);
        std::cout << who << std::endl;
    }
}

}  // namespace

int main()
{
    // Names of this process alone, so that it never meets a running motion_pingpong.
    const std::string base = "/motion_pingpong_reference." + std::to_string(getpid());
    const std::string childName = base + ".child";
    const std::string parentName = base + ".parent";
    sem_t* childTurn = sem_open(childName.c_str(), O_CREAT | O_EXCL, 0600, 1);
    sem_t* parentTurn = sem_open(parentName.c_str(), O_CREAT | O_EXCL, 0600, 0);
    if (childTurn == SEM_FAILED || parentTurn == SEM_FAILED) {
        fail("sem_open");
    }
    SensorTag q;
    Motion mot;
    const pid_t pid = fork();
    if (pid < 0) {
        fail("fork");
    }
    if (pid == 0) {
        std::cout << "FORKED  CHILD" << std::endl;
        for (int i = 1; i <= kPings; ++i) {
            take(childTurn);
            std::cout << "Child says:" << std::endl << std::flush;
            mot = q.getMotion();
            mot.print();
            std::cout << "ping: " << i << std::endl << std::flush;
            give(parentTurn);
        }
        closeBoth(childTurn, parentTurn, " CHILD");
        return 0;
    }
    std::cout << "FORKED  PARENT" << std::endl;
    for (int i = 1; i < kPings; ++i) {
        take(parentTurn);
        std::cout << "Parent says:" << std::endl << std::flush;
        mot = q.getMotion();
        mot.print();
        std::cout << "pong" << std::endl << std::flush;
        give(childTurn);
    }
    take(parentTurn);  // the child's tenth turn
    std::cout << "Parent says: TIME TO TERMINATE!" << std::endl << std::flush;
    closeBoth(childTurn, parentTurn, " PARENT");
    (void)sem_unlink(childName.c_str());
    (void)sem_unlink(parentName.c_str());
    return 0;
}
