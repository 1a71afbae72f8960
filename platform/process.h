// Starting other programs: each argument is one argv element (no shell ever
// reads them), the program's own descriptors are not inherited, nothing
// waits for the program, and no zombie is left behind.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Starts argv[0] (searched in PATH when it has no '/') with these
// arguments; true once the program was started.
bool spawnDetached(const std::vector<std::string>& argv);

// The program that opens a file the way the desktop would: the environment
// variable VORLA_OPENER when set, else "xdg-open".
std::string fileOpener();

}  // namespace platform
