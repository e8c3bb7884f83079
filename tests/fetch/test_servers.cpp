#include "tests/fetch/test_servers.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <arpa/inet.h>
#include <netinet/in.h>

#include <stdexcept>
#include <utility>

#include "net/http.h"

namespace ondrel {

namespace {

std::string loopbackUrl(int port) {
    return "http://127.0.0.1:" + std::to_string(port);
}

// A TCP socket bound to 127.0.0.1 on a free port, listening.
int listenOnLoopback(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, so parallel test runs do not collide; getsockname
    // below reads the choice back.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    // The calls run in this order and stop at the first failure. Nothing owns fd yet, so it is
    // closed here before the throw.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("bind/listen failed");
    }
    port = ntohs(address.sin_port);
    return fd;
}

}  // namespace

ManifestServer::ManifestServer() {
    server_.Post(kManifestPath, [this](const httplib::Request& request, httplib::Response& response) {
        // Counted before the delay, so a test can tell that a request has arrived while its answer
        // is still held back.
        ++manifestRequests_;
        int status = 0;
        std::string body;
        std::chrono::milliseconds wait{0};
        {
            // Settings are copied under the lock and the sleep comes after it is released.
            // Sleeping with the lock held would block answer(), delay() and lastRequest() for the
            // whole wait.
            std::lock_guard<std::mutex> lock(mutex_);
            seen_ = {request.method, request.body, request.get_header_value("Content-Length"),
                     request.get_header_value("User-Agent")};
            status = status_;
            body = body_;
            wait = delay_;
        }
        std::this_thread::sleep_for(wait);
        response.status = status;
        if (status >= 300 && status < 400) response.set_header("Location", url() + "/moved");
        response.set_content(std::move(body), "application/json");
    });
    // Where a followed redirect would land: a success the launcher must never see.
    server_.Post("/moved", [this](const httplib::Request&, httplib::Response& response) {
        std::lock_guard<std::mutex> lock(mutex_);
        response.status = 200;
        response.set_content(body_, "application/json");
    });
    server_.Get(R"(/api/download/.*)", [this](const httplib::Request&, httplib::Response& response) {
        ++downloadRequests_;
        std::chrono::milliseconds wait{0};
        {
            std::lock_guard<std::mutex> lock(mutex_);
            wait = downloadDelay_;
        }
        std::this_thread::sleep_for(wait);
        response.status = 404;
    });
    // Binding comes before the thread starts, so port_ is fixed by the time a handler calls url().
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("cannot bind the test server");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() only reaches a server that is already listening: one stopped
    // before would wait in accept() for ever, and its destructor with it.
    for (int i = 0; i < 5000 && !server_.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

ManifestServer::~ManifestServer() {
    // stop() makes listen_after_bind return; joining first would wait for ever.
    server_.stop();
    thread_.join();
}

std::string ManifestServer::url() const {
    return loopbackUrl(port_);
}

void ManifestServer::answer(int status, std::string body) {
    std::lock_guard<std::mutex> lock(mutex_);
    status_ = status;
    body_ = std::move(body);
}

void ManifestServer::delay(std::chrono::milliseconds manifestDelay) {
    std::lock_guard<std::mutex> lock(mutex_);
    delay_ = manifestDelay;
}

void ManifestServer::downloadDelay(std::chrono::milliseconds delay) {
    std::lock_guard<std::mutex> lock(mutex_);
    downloadDelay_ = delay;
}

ManifestServer::Seen ManifestServer::lastRequest() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
}

SilentServer::SilentServer() : socket_(listenOnLoopback(port_)) {}

SilentServer::~SilentServer() {
    ::close(socket_);
}

std::string SilentServer::url() const {
    return loopbackUrl(port_);
}

// The thread starts in the body, once reply_ and socket_ are ready for serve().
RawServer::RawServer(std::string reply) : reply_(std::move(reply)), socket_(listenOnLoopback(port_)) {
    thread_ = std::thread([this] { serve(); });
}

RawServer::~RawServer() {
    // Join before closing, because serve() still uses socket_. If no client ever connects, this
    // waits for the 10 s poll to run out.
    thread_.join();
    ::close(socket_);
}

std::string RawServer::url() const {
    return loopbackUrl(port_);
}

void RawServer::serve() {
    pollfd waiting{socket_, POLLIN, 0};
    if (::poll(&waiting, 1, 10000) != 1) return;  // nobody came within 10 s
    const int connection = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return;
    std::string head;
    char buffer[4096];
    // The blank line may be split across two reads, so the whole head is searched each time. A
    // quiet or closed peer ends the loop too, and the reply is sent regardless.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        pollfd readable{connection, POLLIN, 0};
        if (::poll(&readable, 1, 10000) != 1) break;
        const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        head.append(buffer, static_cast<size_t>(got));
    }
    size_t sent = 0;
    while (sent < reply_.size()) {
        // send may take only part of the reply, hence the offset. MSG_NOSIGNAL turns a vanished
        // peer into an error instead of a SIGPIPE that would kill the test process.
        const ssize_t wrote = ::send(connection, reply_.data() + sent, reply_.size() - sent, MSG_NOSIGNAL);
        if (wrote <= 0) break;
        sent += static_cast<size_t>(wrote);
    }
    ::close(connection);
}

std::string closedPortUrl() {
    int port = 0;
    const int fd = listenOnLoopback(port);
    ::close(fd);
    return loopbackUrl(port);
}

}  // namespace ondrel
