// Motion: one motion reading, a gyroscope and an accelerometer sample.
#pragma once

#include "Accelerometer.h"
#include "Gyroscope.h"

class Motion {
public:
    virtual ~Motion();

    // Writes "gyro: x y z" and "acc: x y z", each line flushed.
    void print();

    Gyroscope gyro;
    Accelerometer acc;
};
