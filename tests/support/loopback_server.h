#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests. It serves the real files of
// a folder with byte ranges and keep-alive, answers fixed bodies for other
// targets, and misbehaves on request, one request at a time.
//
//   LoopbackServer server(folder);                 // listens on a free port
//   server.url()                                   // "http://127.0.0.1:PORT"
//   GET  /api/download/<percent-encoded rel. path> // the file folder/<rel. path>,
//                                                  // 206 for "Range: bytes=N-[M]"
//   server.setBody("/api/manifest", json);         // any method, status 200
//   server.addFault("/api/download/a b.bin", LoopbackFault::withStatus(500));
//   server.bytesSent("/api/download/a b.bin");     // body bytes written so far
//   server.requests();                             // log of the requests
//   server.mostOpen();                             // most requests open at once
//
// Paths given to the server (faults, bodies, counters) are URL paths after
// percent-decoding, so "/api/download/a b.bin" matches the request target
// "/api/download/a%20b.bin". Faults queued for a path apply to its next
// requests, one fault per request, in the order they were added.
//
// A request is open from its head's arrival until just before the last byte
// of its answer is handed to the socket (or the connection ends): the client
// cannot have the whole answer while it is counted, so a client that keeps at
// most N requests going is never seen with more than N open.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ondrel {

struct LoopbackFault {
    int status = 0;            // answer with this status and a short body instead
    bool ignoreRange = false;  // answer 200 with the whole file even to a ranged request
    int64_t cutAfter = -1;     // close the connection after this many body bytes
    int64_t corruptAt = -1;    // flip the bits of the body byte at this file offset
    int stallMs = 0;           // after `stallAfter` body bytes, send nothing for this long, then close
    int64_t stallAfter = 0;
    int64_t trailing = 0;  // after the file, this many zero bytes more, with no length declared
    int awaitOpen = 0;     // first wait (at most kAwaitLimit) until this many requests are open, this one included

    static LoopbackFault withStatus(int code);
    static LoopbackFault wholeFile();
    static LoopbackFault cut(int64_t bytes);
    static LoopbackFault corrupt(int64_t offset);
    static LoopbackFault stall(int ms, int64_t afterBytes = 0);
    static LoopbackFault trailingBytes(int64_t bytes);
    // The same fault, answered only once `open` requests are open.
    LoopbackFault whenOpen(int open) const;
};

struct LoopbackRequest {
    std::string method;
    std::string target;  // as received, still percent-encoded
    std::string path;    // decoded path of the target (query removed)
    std::string userAgent;
    std::optional<uint64_t> rangeStart;             // from "Range: bytes=N-"
    int status = 0;                                 // the status line sent (0: connection cut before it)
    uint64_t bodyBytes = 0;                         // body bytes written
    int connection = 0;                             // 1 for the first accepted connection, 2 for the next ...
    int openWhenAnswered = 0;                       // requests open (this one included) as its answer began
    std::chrono::steady_clock::time_point started;  // its head arrived
    std::chrono::steady_clock::time_point ended;    // its answer was done or cut (final once done)
};

class LoopbackServer {
public:
    static constexpr const char* kFilePrefix = "/api/download/";
    // The longest a fault's awaitOpen holds an answer back.
    static constexpr std::chrono::milliseconds kAwaitLimit{10000};

    explicit LoopbackServer(std::filesystem::path root);
    ~LoopbackServer();  // closes every connection and joins every thread
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::string url() const;  // base address without a trailing slash
    uint16_t port() const { return port_; }

    // "/api/download/" + rel: the decoded URL path of a file of the folder.
    static std::string filePath(const std::string& rel) { return kFilePrefix + rel; }

    void setBody(const std::string& path, std::string body, int status = 200);
    void addFault(const std::string& path, LoopbackFault fault);
    // Limits every body to about this many bytes per second (0: no limit).
    void setRateLimit(uint64_t bytesPerSecond);

    uint64_t bytesSent(const std::string& path) const;
    uint64_t totalBytesSent() const;
    size_t requestCount(const std::string& path) const;  // requests started
    size_t requestCount() const;                         // requests started, all paths
    // Every request in the order it arrived; status and bodyBytes are final
    // once the answer is done.
    std::vector<LoopbackRequest> requests() const;
    // The log once every request in it is done (after at most `limit`): the
    // client may have a whole answer a moment before the server notes it.
    std::vector<LoopbackRequest> settledRequests(
        std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) const;
    int connections() const;  // accepted so far
    int open() const;         // requests open now
    int mostOpen() const;     // most requests open at once so far

private:
    struct Fixed {
        std::string body;
        int status = 200;
    };

    void acceptLoop();
    void serveConnection(int fd, int number);
    bool serveOne(int fd, int number, std::string& buffer);
    bool sendAll(int fd, const char* data, size_t size);
    bool stallFor(int fd, int ms);
    void awaitOpen(int count);

    std::filesystem::path root_;
    int listenFd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<uint64_t> rate_{0};
    std::thread acceptThread_;

    mutable std::mutex mutex_;
    std::vector<std::thread> threads_;
    std::vector<int> clientFds_;
    std::map<std::string, Fixed> fixed_;
    std::map<std::string, std::vector<LoopbackFault>> faults_;
    std::map<std::string, uint64_t> sent_;
    std::map<std::string, size_t> started_;
    uint64_t totalSent_ = 0;
    std::vector<LoopbackRequest> log_;
    int connections_ = 0;
    int open_ = 0;
    int mostOpen_ = 0;
};

// Percent-decodes a URL path ("%20" becomes a space; other bytes stay).
std::string percentDecode(const std::string& text);

}  // namespace ondrel
