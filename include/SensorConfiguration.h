// SensorConfiguration: the address of a sensor device, kept as opaque text.
#pragma once

#include <string>

// The destructor stays implicit and non-virtual: the class layout is part of the
// object-module interface, and no one deletes through a SensorConfiguration pointer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class SensorConfiguration {  // NOLINT(cppcoreguidelines-virtual-class-destructor)
public:
    virtual int enableNotification();

    void setAddr(std::string address);
    // By value, as the object modules' callers were built against; a reference would change its ABI.
    // cppcheck-suppress returnByReference
    std::string getAddr();

private:
    std::string addr;
};
#pragma GCC diagnostic pop
