#include "platform/process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {

bool spawnDetached(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty()) return false;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The program tells the middle child whether its exec worked.
    int pipeFd[2];
    if (pipe2(pipeFd, O_CLOEXEC) != 0) return false;
    const pid_t middle = fork();
    if (middle < 0) {
        close(pipeFd[0]);
        close(pipeFd[1]);
        return false;
    }
    if (middle == 0) {
        // Only async-signal-safe calls from here: this process forked from
        // a threaded one. The grandchild is adopted by init, which reaps it.
        close(pipeFd[0]);
        const pid_t grandchild = fork();
        if (grandchild == 0) {
            setsid();
            const int null = open("/dev/null", O_RDWR);
            if (null >= 0) {
                dup2(null, 0);
                if (null > 0) close(null);
            }
            execvp(args[0], args.data());
            const char failed = 1;
            (void)!write(pipeFd[1], &failed, 1);
            _exit(127);
        }
        _exit(grandchild < 0 ? 1 : 0);
    }
    close(pipeFd[1]);
    int status = 0;
    while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    // The pipe closes without a byte when the exec succeeded.
    char failed = 0;
    ssize_t n;
    while ((n = read(pipeFd[0], &failed, 1)) < 0 && errno == EINTR) {
    }
    close(pipeFd[0]);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && n == 0;
}

std::string fileOpener() {
    const char* e = std::getenv("VORLA_OPENER");
    return e && *e ? e : "xdg-open";
}

}  // namespace platform
