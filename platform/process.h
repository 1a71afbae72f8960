// Starting other programs: each argument is one argv element (no shell ever
// reads them), only descriptors 0 to 2 reach the program (0 reads
// /dev/null; 1 and 2 are the program's own), the program runs in a session
// of its own, nothing waits for it, and a thread of ours reaps it when it
// ends, so no zombie is left behind.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace platform {

// Starts argv[0] (searched in PATH when it has no '/') with these
// arguments; its process id once it was started, else -1.
pid_t spawnProgram(const std::vector<std::string>& argv);
inline bool spawnDetached(const std::vector<std::string>& argv) { return spawnProgram(argv) > 0; }

// Runs the program to its end and answers its exit status; what it wrote
// to its standard output (at most kMaxOutput bytes kept) goes to *output.
// A program still running after timeoutMs is killed (answer -1), as is one
// that could not be started.
inline constexpr size_t kMaxOutput = 65536;
int runProgram(const std::vector<std::string>& argv, int timeoutMs, std::string* output = nullptr);
// At exit: kills each program runProgram still waits for, with everything
// it started, so none outlives the browser (those calls answer -1), and
// later calls start nothing.
void stopRunningPrograms();

// The program that opens a file the way the desktop would: the environment
// variable VORLA_OPENER when set, else "xdg-open".
std::string fileOpener();

// Whether the file is a regular file this process may execute.
bool isExecutableFile(const std::string& path);

}  // namespace platform
