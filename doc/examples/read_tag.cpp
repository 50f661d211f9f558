// Takes one reading of the sensor tag while holding a named semaphore of its own, and prints it.
#include "CNamedSemaphore.h"
#include "SensorTag.h"

#include <unistd.h>

#include <iostream>
#include <string>

int main()
{
    // A name of this process alone, so that two copies never share it.
    const std::string name = "/read_tag_" + std::to_string(getpid());
    CNamedSemaphore lock(name.c_str(), 1);
    lock.decrement();
    SensorTag tag;
    tag.getMotion().print();
    lock.increment();
    return 0;
}
