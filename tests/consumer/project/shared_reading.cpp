// A shared library of someone else's built on the modules: one reading of each sensor class.
#include "SensorCommunication.h"
#include "SensorTag.h"

void print_readings();

void print_readings()
{
    SensorTag tag;
    tag.getMotion().print();
    SensorCommunication& channel = tag;
    channel.getMotion(tag).print();
}
