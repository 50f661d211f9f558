// SensorConfiguration's implicit members that sensortag_obj.o delivers: the default constructor
// and the destructor. Compiled without inlining and joined to SensorTag's unit into the module.
#include "SensorConfiguration.h"

namespace {
// Kept although nothing calls it: its calls are what make the compiler emit the members.
[[gnu::used]] void emitSensorTagMembers()
{
    const SensorConfiguration configuration;
    static_cast<void>(configuration);
}
}  // namespace
