// SensorConfiguration: the device address and the notification switch.
#include "SensorConfiguration.h"

#include <string>
#include <utility>

int SensorConfiguration::enableNotification()
{
    return 0;
}

void SensorConfiguration::setAddr(std::string address)
{
    addr = std::move(address);
}

std::string SensorConfiguration::getAddr()
{
    return addr;
}
