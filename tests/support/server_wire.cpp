/*
 * Moves bytes over one non-blocking connection, through OpenSSL when there is a TLS session and
 * with plain socket calls otherwise. The loops try an operation first and fall back on ready when
 * it would block, while receive waits before it reads. ready looks at the stop flag before each
 * poll, which is how a long transfer or hold notices that the server is stopping. With TLS,
 * handshake has to succeed before data can be exchanged.
 */
#include "tests/support/server_wire.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

namespace ondrel {

namespace {

constexpr int kPollMs = 20;

}  // namespace

ServerWire::ServerWire(UniqueFd fd, SSL_CTX* tls, const std::atomic<bool>& stopping)
    : fd_(std::move(fd)), stopping_(stopping) {
    if (tls) {
        ssl_ = SSL_new(tls);
        if (ssl_) SSL_set_fd(ssl_, fd_.get());
    }
}

ServerWire::~ServerWire() {
    // SSL_set_fd leaves the descriptor with fd_, which is destroyed only after this body, so the
    // session goes first.
    if (ssl_) SSL_free(ssl_);
}

bool ServerWire::ready(short events) {
    if (stopping_) return false;
    pollfd p{fd_.get(), events, 0};
    const int n = ::poll(&p, 1, kPollMs);
    // A timeout also counts as ready: callers simply try again, and find out there whether
    // anything changed.
    return n >= 0 || errno == EINTR;
}

bool ServerWire::handshake() {
    if (!ssl_) return fd_.valid();
    for (;;) {
        const int done = SSL_accept(ssl_);
        if (done == 1) return true;
        const int error = SSL_get_error(ssl_, done);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) return false;
        if (!ready(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT)) return false;
    }
}

long ServerWire::readSome(char* buffer, size_t size) {
    if (ssl_) {
        const int got = SSL_read(ssl_, buffer, static_cast<int>(size));
        if (got > 0) return got;
        const int error = SSL_get_error(ssl_, got);
        return error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE ? 0 : -1;
    }
    const ssize_t got = ::recv(fd_.get(), buffer, size, 0);
    if (got > 0) return got;
    // A recv of 0 means the peer closed, so it must give -1 and not the 0 that stands for nothing
    // yet.
    return got < 0 && (errno == EAGAIN || errno == EINTR) ? 0 : -1;
}

bool ServerWire::receive(std::string& into) {
    // Bytes TLS already decrypted wait in the library, not on the socket.
    if (!(ssl_ && SSL_pending(ssl_) > 0) && !ready(POLLIN)) return false;
    char buffer[16384];
    const long got = readSome(buffer, sizeof buffer);
    if (got < 0) return false;
    into.append(buffer, static_cast<size_t>(got));
    return true;
}

bool ServerWire::send(const char* data, size_t size) {
    while (size > 0) {
        long sent = 0;
        if (ssl_) {
            const int n = SSL_write(ssl_, data, static_cast<int>(size));
            const int error = n > 0 ? SSL_ERROR_NONE : SSL_get_error(ssl_, n);
            if (error != SSL_ERROR_NONE && error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) return false;
            // When TLS would block, data and size stay as they are, so the next SSL_write repeats
            // the same arguments, as OpenSSL requires by default.
            sent = n > 0 ? n : 0;
        } else {
            // Without MSG_NOSIGNAL, writing to a closed peer would raise SIGPIPE and could end the
            // whole test process.
            const ssize_t n = ::send(fd_.get(), data, size, MSG_NOSIGNAL);
            if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
            sent = n > 0 ? n : 0;
        }
        data += sent;
        size -= static_cast<size_t>(sent);
        if (size > 0 && !ready(POLLOUT)) return false;
    }
    return true;
}

bool ServerWire::hold(std::chrono::milliseconds wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    std::string dropped;
    // A negative wait never looks at the clock and runs until receive fails; a wait of zero
    // returns true without reading.
    while (wait.count() < 0 || std::chrono::steady_clock::now() < until) {
        if (!receive(dropped)) return false;
        dropped.clear();
    }
    return true;
}

}  // namespace ondrel
