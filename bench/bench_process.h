// Cold runs of whole programs for the benchmarks that compare the browser
// with other programs: one run with its output thrown away, timed by the
// wall clock and by the CPU time and peak memory the kernel counted.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace vbench {

struct Sample {
    double wall = 0, cpu = 0;  // seconds
    double rssMb = 0;
    double faults = 0;  // page faults, minor and major
    // Apart: a minor fault maps a page already in memory, a major one waits
    // for the disk. Either counts one fault whatever the page's size (a 2 MB
    // page is one fault where 4 KB pages take 512).
    double minorFaults = 0, majorFaults = 0;
};

// The machine's load (the one-minute average of /proc/loadavg), printed
// beside every ratio: a ratio taken on a busy machine says less.
inline double loadNow() {
    double load = -1;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1) load = -1;
        std::fclose(f);
    }
    return load;
}

// Starts the program with its standard files on /dev/null; -1 when it
// could not be started.
inline pid_t startQuiet(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// False when the program could not start or did not end with status 0.
inline bool runOnce(const std::vector<std::string>& args, Sample* out) {
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = startQuiet(args);
    if (pid < 0) return false;
    int st = 0;
    rusage ru{};
    if (wait4(pid, &st, 0, &ru) != pid) return false;
    out->wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    out->cpu =
        double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    out->rssMb = double(ru.ru_maxrss) / 1024.0;
    out->faults = double(ru.ru_minflt + ru.ru_majflt);
    out->minorFaults = double(ru.ru_minflt);
    out->majorFaults = double(ru.ru_majflt);
    return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace vbench
