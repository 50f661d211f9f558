// SensorConfiguration: the address of a sensor device, kept as opaque text.
#pragma once

#include <string>

// The destructor stays implicit and non-virtual: the class layout is part of the
// object-module interface, and no one deletes through a SensorConfiguration pointer.
class SensorConfiguration {  // NOLINT(cppcoreguidelines-virtual-class-destructor)
public:
    virtual int enableNotification();

    void setAddr(std::string addr);
    std::string getAddr();

private:
    std::string addr;
};
