// A writer of a stored record killed in the middle of its saves: the crash
// the record store must survive with a whole record.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>

namespace vtest {

struct KilledWriter {
    bool started = false;  // the writer's first save was whole
    int status = 0;        // its wait status
};

// Forks a writer that runs `open` (false: it ends with status 2), then
// `save(i)` for i = 0, 1, 2, ... without end, and kills it `afterMs` after
// its first save is done (it says so through a pipe, so a slow start on a
// loaded machine is never taken for a lost record).
inline KilledWriter killWriterDuringSaves(const std::function<bool()>& open, const std::function<void(uint32_t)>& save,
                                          int afterMs) {
    KilledWriter out;
    int ready[2];
    if (pipe(ready) != 0) return out;
    const pid_t child = fork();
    if (child < 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        return out;
    }
    if (child == 0) {
        ::close(ready[0]);
        if (!open()) _exit(2);
        for (uint32_t i = 0;; ++i) {
            save(i);
            if (i == 0) {
                const char one = 1;
                if (write(ready[1], &one, 1) != 1) _exit(3);
                ::close(ready[1]);
            }
        }
    }
    ::close(ready[1]);
    pollfd p{ready[0], POLLIN, 0};
    char one = 0;
    out.started = poll(&p, 1, 60000) == 1 && read(ready[0], &one, 1) == 1;  // the time only ends a failing start
    ::close(ready[0]);
    usleep(useconds_t(afterMs) * 1000);
    kill(child, SIGKILL);
    waitpid(child, &out.status, 0);
    return out;
}

}  // namespace vtest
