// Accelerometer: the out-of-line destructor anchors the class's vtable in this unit.
#include "Accelerometer.h"

Accelerometer::~Accelerometer() = default;
