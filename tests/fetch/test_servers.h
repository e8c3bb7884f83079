#pragma once
// Loopback servers for the manifest request: a switchable HTTP server, a
// socket that accepts connections and never answers, a one-shot server that
// sends raw bytes, and a port with nobody listening.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

namespace ondrel {

// Answers POST /api/manifest with the configured status, body and delay, and
// GET /api/download/... with 404 after the download delay.
class ManifestServer {
public:
    ManifestServer();
    ~ManifestServer();
    ManifestServer(const ManifestServer&) = delete;
    ManifestServer& operator=(const ManifestServer&) = delete;

    std::string url() const;
    void answer(int status, std::string body);
    void delay(std::chrono::milliseconds manifestDelay);
    void downloadDelay(std::chrono::milliseconds delay);

    int manifestRequests() const { return manifestRequests_.load(); }
    int downloadRequests() const { return downloadRequests_.load(); }

    // The last manifest request as received.
    struct Seen {
        std::string method;
        std::string body;
        std::string contentLength;
        std::string userAgent;
    };
    Seen lastRequest() const;

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    int status_ = 200;
    std::string body_;
    std::chrono::milliseconds delay_{0};
    std::chrono::milliseconds downloadDelay_{0};
    Seen seen_;
    std::atomic<int> manifestRequests_{0};
    std::atomic<int> downloadRequests_{0};
};

// A listening socket that is never accepted from: the kernel completes the
// connection, the request goes out, and no answer ever comes.
class SilentServer {
public:
    SilentServer();
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    std::string url() const;

private:
    int port_ = 0;  // before socket_: set while socket_ is made
    int socket_ = -1;
};

// Accepts one connection, reads the request head, sends `reply` as it stands
// and closes the connection.
class RawServer {
public:
    explicit RawServer(std::string reply);
    ~RawServer();
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;
    std::string url() const;

private:
    void serve();

    std::string reply_;
    int port_ = 0;  // before socket_: set while socket_ is made
    int socket_ = -1;
    std::thread thread_;
};

// A loopback address on which nothing listens.
std::string closedPortUrl();

}  // namespace ondrel
