/*
 * Runs a private nginx for one test, from its configuration to its shutdown. The constructor tries
 * random ports; for each one, start() writes a configuration into the temporary folder, launches
 * nginx and waits for its pid file. The later steps rest on that folder: the destructor finds the
 * master process through the pid file, and log() and errors() read what nginx wrote there. A port
 * still at 0 means that no attempt succeeded.
 */
#include "tests/support/nginx_front.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "storage/file_io.h"
#include "tests/support/wait_for.h"

namespace ondrel {

namespace {

// A limit of 0 or less adds no line, so nginx's default holds. With requestsInProgress at 3 the
// line is "limit_conn front 3;", which counts in the zone that configuration() declares, so a
// fourth request in progress gets 429.
std::string limitLines(const FrontLimits& limits) {
    std::string lines;
    if (limits.streamsPerConnection > 0) {
        lines += "    http2_max_concurrent_streams " + std::to_string(limits.streamsPerConnection) + ";\n";
    }
    if (limits.requestsPerConnection > 0) {
        lines += "    keepalive_requests " + std::to_string(limits.requestsPerConnection) + ";\n";
    }
    if (limits.requestsInProgress > 0) {
        lines += "    limit_conn front " + std::to_string(limits.requestsInProgress) + ";\n";
    }
    return lines;
}

std::string configuration(const std::filesystem::path& dir, const PemFiles& tls, uint16_t upstreamPort,
                          const FrontLimits& limits, uint16_t port) {
    const std::string d = dir.string();
    // The upstream's keepalive needs both HTTP/1.1 and the emptied Connection header: nginx would
    // otherwise send "Connection: close" and open a new connection for each request.
    return "user root;\nworker_processes 1;\npid " + d + "/nginx.pid;\nerror_log " + d +
           "/error.log warn;\n"
           "events { worker_connections 1024; }\n"
           "http {\n"
           "  log_format front '$status $connection $request_uri';\n"
           "  access_log " +
           d + "/access.log front;\n" + "  client_body_temp_path " + d + "/body;\n  proxy_temp_path " + d +
           "/proxy;\n  fastcgi_temp_path " + d + "/fastcgi;\n  uwsgi_temp_path " + d + "/uwsgi;\n  scgi_temp_path " +
           d +
           "/scgi;\n"
           "  limit_conn_zone $binary_remote_addr zone=front:1m;\n"
           "  limit_conn_status 429;\n"
           "  upstream behind { server 127.0.0.1:" +
           std::to_string(upstreamPort) +
           "; keepalive 128; }\n"
           "  server {\n"
           "    listen 127.0.0.1:" +
           std::to_string(port) + " ssl http2;\n    ssl_certificate " + tls.certificate.string() +
           ";\n    ssl_certificate_key " + tls.key.string() + ";\n" + limitLines(limits) +
           "    location / {\n"
           "      proxy_pass http://behind;\n"
           "      proxy_http_version 1.1;\n"
           "      proxy_set_header Connection \"\";\n"
           "      proxy_buffering off;\n"
           "      proxy_read_timeout 600s;\n"
           "    }\n"
           "  }\n"
           "}\n";
}

}  // namespace

NginxFront::NginxFront(const PemFiles& tls, uint16_t upstreamPort, const FrontLimits& limits) {
    std::mt19937 random(std::random_device{}());
    // A port taken meanwhile makes nginx fail to start; another is tried.
    for (int attempt = 0; attempt < 20 && port_ == 0; ++attempt) {
        // The remainder is 0 to 39999, so ports run from 20000 to 59999 and fit in 16 bits.
        const auto port = static_cast<uint16_t>(20000 + random() % 40000);
        if (start(tls, upstreamPort, limits, port)) port_ = port;
    }
}

bool NginxFront::start(const PemFiles& tls, uint16_t upstreamPort, const FrontLimits& limits, uint16_t port) {
    const std::filesystem::path conf = dir_.path() / "nginx.conf";
    if (!replaceFileContents(conf, configuration(dir_.path(), tls, upstreamPort, limits, port), std::nullopt)) {
        return false;
    }
    // The single quotes keep a path with spaces as one shell argument, and `2>>` appends, so
    // start.log keeps the messages of earlier attempts.
    const std::string command = "nginx -p '" + dir_.path().string() + "' -c '" + conf.string() + "' 2>>'" +
                                (dir_.path() / "start.log").string() + "'";
    // nginx goes into the background, so the command can return 0 before the master has written
    // its pid file, which the destructor needs. A failed command skips the wait.
    return std::system(command.c_str()) == 0 &&
           waitFor([&] { return std::filesystem::exists(dir_.path() / "nginx.pid"); });
}

// The wait belongs in this body because dir_ is destroyed after it, when nginx should no longer be
// using the folder.
NginxFront::~NginxFront() {
    std::string pid;
    if (!running() || !readWholeFile(dir_.path() / "nginx.pid", pid)) return;
    // Text that is no number gives 0; kill() with 0 or a negative number could signal a whole
    // group of processes.
    const pid_t master = static_cast<pid_t>(std::atol(pid.c_str()));
    if (master <= 0 || ::kill(master, SIGTERM) != 0) return;
    // The master removes its pid file when it has stopped its workers.
    waitFor([&] { return !std::filesystem::exists(dir_.path() / "nginx.pid"); });
}

std::vector<FrontRequest> NginxFront::log() const {
    std::vector<FrontRequest> out;
    std::ifstream in(dir_.path() / "access.log");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        FrontRequest r;
        // The fields follow log_format: "200 7 /a%20b" gives status 200, connection 7 and path
        // "/a%20b". A line short of a field is skipped.
        if (fields >> r.status >> r.connection >> r.path) out.push_back(r);
    }
    return out;
}

std::string NginxFront::errors() const {
    std::string text;
    std::string start;
    readWholeFile(dir_.path() / "error.log", text);
    readWholeFile(dir_.path() / "start.log", start);
    return start + text;
}

}  // namespace ondrel
