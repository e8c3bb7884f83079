#pragma once
// The one HTTP server of the tests: HTTP/1.1 with keep-alive, plain or TLS,
// on 127.0.0.1, answering from a table scripted by the test (the way curl's
// test server answers from its data files).
//
//   TestServer server;                                   // a free port; server.url() is its address
//   server.answerPrefix("/api/download/", Answer::folder(dir));  // the files of dir, with ranges
//   server.answer("/api/manifest", Answer::text(json));  // any method
//   server.queue("/api/download/a b.bin", Answer().cut(1000));   // its next request only
//   server.requests(), server.bytesSent(path), server.mostOpen() // what happened
//
// Paths are URL paths after percent-decoding ("/api/download/a b.bin" is the
// target "/api/download/a%20b.bin"). An exact path wins over a prefix, a
// longer prefix over a shorter one; a path with no answer gets 404. Answers
// queued for a path apply to its next requests, one each, in the order
// queued; a queued answer of the route's own content (Answer() changed by
// its modifiers) keeps that content and takes its behaviour.
//
// A request is open from its head's arrival until just before the last byte
// of its answer is handed to the socket (or the connection ends): the client
// cannot have the whole answer while it is counted, so a client that keeps at
// most N requests going is never seen with more than N open.
//
// A new kind of answer or fault is a field of AnswerContent or
// AnswerBehaviour with a modifier (test_answer.h) and its handling in
// TestServer::deliver or sendBody, which see the request, its route's
// content and the connection (its number and the requests it answered).
//
// Thread-safe: the table may change and the log be read while requests run.
#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/unique_fd.h"
#include "tests/support/served_request.h"
#include "tests/support/test_answer.h"

namespace ondrel {

class ServerWire;

// A certificate chain and its private key, as PEM files.
struct PemFiles {
    std::filesystem::path certificate;
    std::filesystem::path key;
};

class TestServer {
public:
    // The longest an answer's whenOpen holds it back.
    static constexpr std::chrono::milliseconds kAwaitLimit{10000};

    TestServer();                              // plain HTTP
    explicit TestServer(const PemFiles& tls);  // HTTPS with this certificate
    ~TestServer();                             // ends every connection and joins every thread
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    std::string url() const;  // "http://127.0.0.1:PORT" or "https://...", no trailing slash
    uint16_t port() const { return port_; }

    void answer(const std::string& path, Answer answer);
    void answerPrefix(const std::string& prefix, Answer answer);
    void queue(const std::string& path, Answer answer);
    // Limits every body to about this many bytes a second (0: none); an
    // answer's own limit goes first. A change reaches bodies being sent.
    void setRateLimit(uint64_t bytesPerSecond);

    // Every request in the order it arrived; status, bodyBytes and ended are
    // final once it is done.
    std::vector<ServedRequest> requests() const;
    // The log once every request in it is done (after at most `limit`): the
    // client may have a whole answer a moment before the server notes it.
    std::vector<ServedRequest> settledRequests(std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) const;
    uint64_t bytesSent(const std::string& path) const;  // body bytes
    uint64_t totalBytesSent() const;
    size_t requestCount(const std::string& path) const;  // requests started
    size_t requestCount() const;
    int connections() const;  // accepted so far
    int open() const;         // requests open now
    int mostOpen() const;     // most requests open at once so far

private:
    struct Worker;
    struct Exchange;
    struct OpenWaiter {
        int count = 0;
        bool reached = false;
    };

    void start();
    void acceptLoop();
    // One connection: its number and what it has done so far, for answers
    // that depend on it.
    struct Connection {
        int number = 0;
        int answered = 0;      // requests answered on it so far
        std::string buffer{};  // bytes received and not yet read as a request
    };

    void serveConnection(ServerWire& wire, int number);
    // Reads one request's head and body; false when the connection ends first.
    bool readRequest(ServerWire& wire, Connection& c, ServedRequest& request);
    // Reads and answers one request; true when the connection goes on.
    bool serveOne(ServerWire& wire, Connection& connection);
    // The answer for a request: its queued one over its route's, or 404.
    void resolve(Exchange& x);
    int applyRange(Exchange& x);
    // Sends the answer; true when the connection goes on to the next request.
    bool deliver(Exchange& x);
    bool sendBody(Exchange& x);
    // Holds the calling request until `count` are open at once (at most kAwaitLimit).
    void awaitOpen(int count);
    void noteSent(const std::string& path, uint64_t bytes);
    // The request stops counting as open (once).
    void closeRequest(Exchange& x);
    // Notes the request done in the log; true when the connection goes on.
    bool finish(Exchange& x, bool whole);

    std::unique_ptr<SSL_CTX, void (*)(SSL_CTX*)> tls_{nullptr, SSL_CTX_free};
    UniqueFd listener_;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<uint64_t> rate_{0};
    std::thread acceptThread_;

    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Worker>> workers_;
    std::map<std::string, Answer> exact_;
    std::map<std::string, Answer> prefixes_;
    std::map<std::string, std::deque<Answer>> queued_;
    std::map<std::string, uint64_t> sent_;
    std::map<std::string, size_t> started_;
    uint64_t totalSent_ = 0;
    std::vector<ServedRequest> log_;
    std::vector<OpenWaiter*> waiters_;
    std::condition_variable openRose_;
    int connections_ = 0;
    int open_ = 0;
    int mostOpen_ = 0;
};

}  // namespace ondrel
