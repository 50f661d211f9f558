// A /dev/shm of the process's own, so that runs of the program in parallel never meet on its names.
#pragma once

#include <string>

namespace private_shm {

// Gives this process, and every process it starts from here on, an empty /dev/shm that no other
// process of the machine sees: a mount namespace with a tmpfs there, inside a user namespace that
// maps only this user when the process may not mount by itself. Done once a process; must first be
// called while the process has one thread. Returns "" once /dev/shm is private (also when a
// launcher made it so before this process started), else why it cannot be, for a skip.
std::string enter();

// Part of every reason enter() gives when this machine refuses the namespaces, rather than the
// process: a test of the isolation itself skips on it, as the program tests do.
extern const char* const kRefusedHere;

// True when this process's /dev/shm is not the one its parent sees.
bool isPrivate();

}  // namespace private_shm
