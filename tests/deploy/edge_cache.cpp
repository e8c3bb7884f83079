/*
 * Runs nginx as a daemon that outlives the shell command starting it, so the constructor and
 * destructor meet again through the state folder. The constructor writes nginx.conf there and
 * tries random ports until a start succeeds. The destructor finds the process through nginx.pid,
 * so the constructor returns only once that file has content or its wait runs out.
 */
#include "tests/deploy/edge_cache.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include "tests/support/temp_dir.h"

namespace ondrel {

namespace {

// Relative paths here resolve against the -p prefix, so logs, cache and pid file land in the state
// folder. Started as root, nginx would otherwise run its workers as an unprivileged user.
std::string configuration(int port, int originPort) {
    return std::string(::geteuid() == 0 ? "user root;\n" : "") +
           "pid nginx.pid;\n"
           "error_log logs/error.log warn;\n"
           "events { worker_connections 256; }\n"
           "http {\n"
           "  client_body_temp_path temp/body; proxy_temp_path temp/proxy; fastcgi_temp_path temp/fastcgi;\n"
           "  uwsgi_temp_path temp/uwsgi; scgi_temp_path temp/scgi;\n"
           "  access_log logs/access.log;\n"
           "  proxy_cache_path cache keys_zone=edge:10m;\n"
           "  server {\n"
           "    listen 127.0.0.1:" +
           std::to_string(port) +
           ";\n"
           "    location / {\n"
           "      proxy_pass http://127.0.0.1:" +
           std::to_string(originPort) +
           ";\n"
           "      proxy_http_version 1.1;\n"
           "      proxy_set_header Connection \"\";\n"
           "      proxy_cache edge;\n"
           "      add_header X-Cache $upstream_cache_status always;\n"
           "    }\n"
           "  }\n"
           "}\n";
}

bool running(pid_t pid) {
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    // The command name stands in parentheses and may itself contain ") ", so the last one is
    // sought; the state letter follows it. A zombie (Z) counts as ended.
    const size_t close = stat.rfind(") ");
    return close != std::string::npos && stat.compare(close + 2, 1, "Z") != 0;
}

}  // namespace

EdgeCache::EdgeCache(const std::filesystem::path& state, int originPort) : state_(state) {
    std::filesystem::create_directories(state / "logs");
    std::filesystem::create_directories(state / "temp");
    std::mt19937 random(static_cast<uint32_t>(::getpid()) ^ static_cast<uint32_t>(originPort));
    // A port taken meanwhile makes nginx fail to start; another is tried.
    for (int attempt = 0; attempt < 20 && port_ == 0; ++attempt) {
        // Gives 20000 to 59999.
        const int port = 20000 + static_cast<int>(random() % 40000);
        writeFile(state / "nginx.conf", configuration(port, originPort));
        const std::string command = "nginx -p '" + state.string() + "/' -c '" + (state / "nginx.conf").string() +
                                    "' 2> '" + (state / "start.log").string() + "'";
        if (std::system(command.c_str()) == 0) {
            port_ = port;
        } else {
            error_ = readFile(state / "start.log");
        }
    }
    // The daemon writes its pid file right after it started.
    for (int i = 0; i < 100 && port_ != 0 && readFile(state / "nginx.pid").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

EdgeCache::~EdgeCache() {
    const pid_t pid = static_cast<pid_t>(std::atoi(readFile(state_ / "nginx.pid").c_str()));
    // An empty pid file gives 0, and kill(0) would signal the caller's own process group.
    if (pid <= 0 || ::kill(pid, SIGTERM) != 0) return;
    // 100 waits of 50 ms allow about 5 s before SIGKILL.
    for (int i = 0; i < 100 && running(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (running(pid)) ::kill(pid, SIGKILL);
}

}  // namespace ondrel
