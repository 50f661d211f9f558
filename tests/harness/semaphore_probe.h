// Looks at named semaphores from outside the code under test: whether a name exists, its count.
#pragma once

namespace semaphore_probe {

bool exists(const char* name);

// The count of `name`, or -1 if it cannot be opened.
int countOf(const char* name);

// Creates `name` exclusively with `value`, as a running or interrupted copy would have left it;
// false if it cannot.
bool create(const char* name, unsigned value);

}  // namespace semaphore_probe
