// Gyroscope: the out-of-line destructor anchors the class's vtable in this unit.
#include "Gyroscope.h"

Gyroscope::~Gyroscope() = default;
