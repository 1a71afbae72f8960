// A real nginx on 127.0.0.1 for the benchmarks, serving a temporary folder
// that the benchmark fills before the server starts; the folder and the
// server go with the object.
//
// A port another program holds makes nginx exit, so a few ports are tried;
// the server is trusted only once it wrote its pid file, so that the loads
// never go to a stranger listening on the same port.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/socket.h"

namespace vbench {

class BenchNginx {
public:
    BenchNginx() = default;
    BenchNginx(const BenchNginx&) = delete;
    BenchNginx& operator=(const BenchNginx&) = delete;
    ~BenchNginx() { stop(); }

    // httpLines go inside the configuration's http block (logging, types,
    // sendfile), with @DIR@ standing for the folder; fill writes the served
    // files into the folder.
    bool start(std::string httpLines, const std::function<void(const std::string& dir)>& fill) {
        char tmpl[] = "/tmp/vorla-bench-XXXXXX";
        if (!mkdtemp(tmpl)) return false;
        dir = tmpl;
        const std::string d = dir.string();
        for (size_t at; (at = httpLines.find("@DIR@")) != std::string::npos;) httpLines.replace(at, 5, d);
        fill(d);
        for (int attempt = 0; attempt < 8; ++attempt) {
            port = 20000 + int((getpid() * 7 + attempt * 7919) % 20000);
            std::ofstream(d + "/nginx.conf")
                << "daemon off;\nmaster_process off;\nworker_processes 1;\npid " << d << "/nginx.pid;\n"
                << "error_log " << d << "/error.log;\nevents { worker_connections 256; }\n"
                << "http {\n"
                << httpLines << " client_body_temp_path " << d << "/t1;\n proxy_temp_path " << d
                << "/t2;\n fastcgi_temp_path " << d << "/t3;\n uwsgi_temp_path " << d << "/t4;\n scgi_temp_path " << d
                << "/t5;\n"
                << " server {\n  listen 127.0.0.1:" << port << ";\n  root " << d << ";\n }\n}\n";
            pid = fork();
            if (pid == 0) {
                execlp("nginx", "nginx", "-p", d.c_str(), "-c", (d + "/nginx.conf").c_str(), (char*)nullptr);
                execl("/usr/sbin/nginx", "nginx", "-p", d.c_str(), "-c", (d + "/nginx.conf").c_str(), (char*)nullptr);
                _exit(127);
            }
            bool exited = false;
            for (int i = 0; i < 100 && !exited; ++i) {
                exited = waitpid(pid, nullptr, WNOHANG) == pid;  // nginx gave up
                if (exited) break;
                platform::MSocket s;
                if (std::filesystem::exists(d + "/nginx.pid") && s.connect("127.0.0.1", port, 500)) return true;
                usleep(50000);
            }
            if (!exited) {
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
            }
            pid = -1;
        }
        return false;
    }

    // Stops the server and removes the folder; safe to call again.
    void stop() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
        if (!dir.empty()) std::filesystem::remove_all(dir);
        dir.clear();
    }

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }

    std::filesystem::path dir;
    int port = 0;
    pid_t pid = -1;
};

}  // namespace vbench
