// CNamedSemaphore: owns one process-shared named POSIX semaphore for the object's life.
#pragma once

#include <semaphore.h>
#include <sys/types.h>

// Every failing call prints its message and the errno name and ends the process with status 1.
class CNamedSemaphore {
public:
    // Creates `name` exclusively with the initial count `value`. The pointer is kept, not
    // the text: the caller's string must outlive the object.
    CNamedSemaphore(const char* name, int value);
    // Closes the semaphore; in the creating process also removes the name.
    ~CNamedSemaphore();

    CNamedSemaphore(const CNamedSemaphore&) = delete;
    CNamedSemaphore& operator=(const CNamedSemaphore&) = delete;

    void increment();
    void decrement();
    int value();
    // Like decrement, but waits at most `milliseconds`: true once the count was taken, false
    // when the time ran out first.
    bool decrementWithin(int milliseconds);

private:
    // Never defined: every instance needs a name and a count. Declared, not deleted, as the
    // object-module interface has it.
    CNamedSemaphore();  // NOLINT(modernize-use-equals-delete)

    [[noreturn]] void exitproc(const char* text, int err);

    sem_t* semaphore;
    const char* remember_my_name;
    pid_t remember_my_creator;
};
