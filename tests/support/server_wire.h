#pragma once
// One accepted connection of the test server, plain or TLS. Every wait is a
// poll in short steps that ends when the server stops, so that no connection
// thread outlives it.
#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>

#include "platform/unique_fd.h"

namespace ondrel {

// Used by one connection thread; `stopping` may be set from any thread.
class ServerWire {
public:
    // `tls` null: plain. The descriptor must be non-blocking.
    ServerWire(UniqueFd fd, SSL_CTX* tls, const std::atomic<bool>& stopping);
    ~ServerWire();
    ServerWire(const ServerWire&) = delete;
    ServerWire& operator=(const ServerWire&) = delete;

    // The TLS handshake (nothing for plain); false when it failed.
    bool handshake();
    // Appends what arrives within one poll step to `into`. False when the
    // peer closed, the connection failed or the server stops.
    bool receive(std::string& into);
    // Sends all of `data`; false when the connection failed or the server stops.
    bool send(const char* data, size_t size);
    // Sends nothing for `wait` (Answer::kForever: until either side ends),
    // reading and dropping what comes. False when the peer closed or the server stops first.
    bool hold(std::chrono::milliseconds wait);

private:
    // Waits one poll step for `events`; false when the server stops or the poll failed.
    bool ready(short events);
    // One read: >0 bytes, 0 nothing yet, -1 closed or failed.
    long readSome(char* buffer, size_t size);

    UniqueFd fd_;
    SSL* ssl_ = nullptr;
    const std::atomic<bool>& stopping_;
};

}  // namespace ondrel
