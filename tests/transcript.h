// The transcript of a whole normal run of motion_pingpong, as the tests check it.
#pragma once

#include <string>
#include <vector>

namespace transcript {

constexpr const char* kLock = "/semaphore";
constexpr const char* kState = "/state";

constexpr const char* kGyro = "gyro: 2.05344 -6.99237 -6.16031";
constexpr const char* kAcc = "acc: -0.0319824 0.00811768 0.247192";
constexpr const char* kTerminate = "Parent says: TIME TO TERMINATE!";

// "Destructor for NAME Called by:  WHO", WHO being PARENT or CHILD.
std::string destructorLine(const char* name, const char* who);

// The lines of `text`, without their newlines.
std::vector<std::string> lines(const std::string& text);

// Checks a whole normal run's standard output; returns what is wrong, or "" if nothing.
std::string fault(const std::string& out);

}  // namespace transcript
