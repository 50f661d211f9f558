// Uses SensorCommunication alone: a reading for a configuration passed by value.
#include "SensorCommunication.h"

#include <iostream>

int main()
{
    SensorConfiguration conf;
    conf.setAddr("B0:B4:48:C0:00:02");
    SensorCommunication channel;
    Motion motion = channel.getMotion(conf);
    motion.print();
    std::cout << "addr: " << conf.getAddr() << std::endl;
    return 0;
}
