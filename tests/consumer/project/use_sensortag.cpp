// Uses SensorTag: a reading through the tag, and the address it keeps as a SensorConfiguration.
#include "SensorTag.h"

#include <iostream>

int main()
{
    SensorTag tag;
    tag.setAddr("B0:B4:48:C0:00:01");
    Motion motion = tag.getMotion();
    motion.print();
    std::cout << "addr: " << tag.getAddr() << " notification: " << tag.enableNotification() << std::endl;
    return 0;
}
