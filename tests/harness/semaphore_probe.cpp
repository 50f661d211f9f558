// Named-semaphore probes for the tests: open by name, look, close, never unlink.
#include "semaphore_probe.h"

#include <fcntl.h>
#include <semaphore.h>

namespace semaphore_probe {

bool exists(const char* name)
{
    sem_t* s = sem_open(name, 0);
    if (s == SEM_FAILED) {
        return false;
    }
    sem_close(s);
    return true;
}

int countOf(const char* name)
{
    sem_t* s = sem_open(name, 0);
    int value = -1;
    if (s != SEM_FAILED) {
        sem_getvalue(s, &value);
        sem_close(s);
    }
    return value;
}

bool create(const char* name, unsigned value)
{
    sem_t* s = sem_open(name, O_CREAT | O_EXCL, 0644, value);
    if (s == SEM_FAILED) {
        return false;
    }
    sem_close(s);
    return true;
}

}  // namespace semaphore_probe
