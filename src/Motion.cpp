// Motion: destruction and the two-line print format of a reading.
#include "Motion.h"

#include <iostream>

Motion::~Motion() = default;

void Motion::print()
{
    std::cout << "gyro: " << gyro.x << " " << gyro.y << " " << gyro.z << std::endl;
    std::cout << "acc: " << acc.x << " " << acc.y << " " << acc.z << std::endl;
}
