// Gyroscope: one angular-rate reading, in degrees per second about each axis.
#pragma once

class Gyroscope {
public:
    virtual ~Gyroscope();

    float x;
    float y;
    float z;
};
