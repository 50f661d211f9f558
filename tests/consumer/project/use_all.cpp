// Uses the three modules in one program: a semaphore around one reading of each sensor class.
#include "CNamedSemaphore.h"
#include "SensorCommunication.h"
#include "SensorTag.h"

#include <unistd.h>

#include <iostream>
#include <string>

int main()
{
    const std::string name = "/motion_pingpong_consumer_all_" + std::to_string(getpid());
    CNamedSemaphore lock(name.c_str(), 1);
    lock.decrement();
    SensorTag tag;
    Motion motion = tag.getMotion();
    motion.print();
    SensorCommunication& channel = tag;
    motion = channel.getMotion(tag);
    motion.print();
    lock.increment();
    std::cout << "value: " << lock.value() << std::endl;
    return 0;
}
