// Accelerometer: one acceleration reading, in g along each axis.
#pragma once

class Accelerometer {
public:
    virtual ~Accelerometer();

    float x;
    float y;
    float z;
};
