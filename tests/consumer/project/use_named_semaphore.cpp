// Uses CNamedSemaphore on a name of its own: counts, then checks the name is gone once the object is.
#include "CNamedSemaphore.h"

#include <fcntl.h>
#include <semaphore.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <string>

int main()
{
    const std::string name = "/motion_pingpong_consumer_" + std::to_string(getpid());
    {
        CNamedSemaphore semaphore(name.c_str(), 0);
        semaphore.increment();
        semaphore.increment();
        semaphore.decrement();
        std::cout << "value: " << semaphore.value() << std::endl;
    }
    sem_t* left = sem_open(name.c_str(), 0);
    if (left != SEM_FAILED) {
        sem_close(left);
        sem_unlink(name.c_str());
        std::cout << "the name is still there" << std::endl;
        return 1;
    }
    std::cout << (errno == ENOENT ? "removed" : "sem_open failed otherwise") << std::endl;
    return errno == ENOENT ? 0 : 1;
}
