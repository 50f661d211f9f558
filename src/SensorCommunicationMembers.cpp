// SensorConfiguration's implicit members that sensorcomm_obj.o delivers: the copy constructor
// and the destructor. Compiled without inlining and joined to SensorCommunication's unit into
// the module.
#include "SensorConfiguration.h"

namespace {
// Kept although nothing calls it: its calls are what make the compiler emit the members.
[[gnu::used]] void emitSensorCommunicationMembers(const SensorConfiguration& configuration)
{
    // The copy is the point: it is what makes the compiler emit the copy constructor.
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization)
    const SensorConfiguration copy(configuration);
    static_cast<void>(copy);
}
}  // namespace
