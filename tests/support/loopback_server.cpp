/*
 * A small HTTP server on a loopback port that serves files and fixed bodies and misbehaves on
 * request. The accept thread starts one thread per connection, which calls serveOne until that
 * returns false. serveOne reads a request, logs it, takes the next fault queued for its path and
 * answers with the fault's status, a fixed body or a file, in that order of preference. The mutex
 * guards the counters, log, faults and lists shared with the test's thread, and waits are cut into
 * short steps so that stopping_ is noticed.
 */
#include "tests/support/loopback_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace ondrel {

namespace {

// Checked before each read while the head is incomplete, so the buffer can pass it by up to one
// read of 4096 bytes.
constexpr size_t kHeaderLimit = 65536;
constexpr size_t kChunk = 65536;
// Longest single poll before stopping_ is looked at again; a larger value makes the destructor
// slower.
constexpr int kPollMs = 20;

using Clock = std::chrono::steady_clock;

std::string lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::string trim(const std::string& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r')) --end;
    return text.substr(begin, end - begin);
}

const char* reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 404:
        return "Not Found";
    case 416:
        return "Range Not Satisfiable";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Parses "bytes=N-" or "bytes=N-M"; the end stays open when M is missing.
bool parseRange(const std::string& value, uint64_t& start, std::optional<uint64_t>& end) {
    const std::string v = trim(value);
    if (v.rfind("bytes=", 0) != 0) return false;
    const size_t dash = v.find('-', 6);
    // Position 6 is the first character after "bytes=". A dash there is the suffix form, as in
    // "bytes=-500", which is refused; the request is then served as if it had no range.
    if (dash == std::string::npos || dash == 6) return false;
    try {
        // For "bytes=100-199" the dash is at 9, so three characters from 6 on give 100, and what
        // follows the dash gives 199. Text that is no number, or one too large, throws and is
        // refused below.
        start = std::stoull(v.substr(6, dash - 6));
        if (dash + 1 < v.size()) end = std::stoull(v.substr(dash + 1));
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

}  // namespace

LoopbackFault LoopbackFault::withStatus(int code) {
    LoopbackFault f;
    f.status = code;
    return f;
}

LoopbackFault LoopbackFault::wholeFile() {
    LoopbackFault f;
    f.ignoreRange = true;
    return f;
}

// The head still declares the full length, so the client can tell that the body is short. With 0
// the head goes out and no body follows.
LoopbackFault LoopbackFault::cut(int64_t bytes) {
    LoopbackFault f;
    f.cutAfter = bytes;
    return f;
}

// The offset counts from the start of the file, not of the requested range, so a resumed download
// that begins after it gets unchanged bytes.
LoopbackFault LoopbackFault::corrupt(int64_t offset) {
    LoopbackFault f;
    f.corruptAt = offset;
    return f;
}

LoopbackFault LoopbackFault::stall(int ms, int64_t afterBytes) {
    LoopbackFault f;
    f.stallMs = ms;
    f.stallAfter = afterBytes;
    return f;
}

LoopbackFault LoopbackFault::trailingBytes(int64_t bytes) {
    LoopbackFault f;
    f.trailing = bytes;
    return f;
}

// Works on a copy, so it can be added to another fault: cut(100).whenOpen(2) first waits for two
// open requests, then sends 100 bytes and closes.
LoopbackFault LoopbackFault::whenOpen(int open) const {
    LoopbackFault f = *this;
    f.awaitOpen = open;
    return f;
}

std::string percentDecode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A percent sign needs two more characters and both must be hex digits. "%20" becomes a
        // space, while "%2" and "%zz" are kept as they are.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = hexValue(text[i + 1]);
            const int lo = hexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

LoopbackServer::LoopbackServer(std::filesystem::path root) : root_(std::move(root)) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) throw std::runtime_error("socket failed");
    const int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose, so servers in parallel tests do not collide; getsockname
    // reads the choice back.
    address.sin_port = 0;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listenFd_, 64) != 0) {
        ::close(listenFd_);
        throw std::runtime_error("bind/listen failed");
    }
    socklen_t length = sizeof address;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, when the descriptor and port are set and nothing above can throw any more: a
    // joinable thread member destroyed during an exception would end the process.
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

LoopbackServer::~LoopbackServer() {
    stopping_ = true;
    // Joined first, because afterwards nothing adds to clientFds_ or threads_ and the sweep below
    // covers every connection.
    if (acceptThread_.joinable()) acceptThread_.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Wakes connection threads blocked in recv or send.
        for (const int fd : clientFds_) ::shutdown(fd, SHUT_RDWR);
        // Moved out so that the joins run without the lock. A connection thread takes the mutex on
        // its way out, and joining it with the lock held would deadlock.
        threads = std::move(threads_);
    }
    for (std::thread& t : threads) t.join();
    ::close(listenFd_);
}

std::string LoopbackServer::url() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

void LoopbackServer::setBody(const std::string& path, std::string body, int status) {
    std::lock_guard<std::mutex> lock(mutex_);
    fixed_[path] = Fixed{std::move(body), status};
}

void LoopbackServer::addFault(const std::string& path, LoopbackFault fault) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The faults of a path form a queue: a request uses up the oldest one, and once the queue is
    // empty the path is served normally.
    faults_[path].push_back(fault);
}

void LoopbackServer::setRateLimit(uint64_t bytesPerSecond) {
    rate_ = bytesPerSecond;
}

// Counts file bytes and trailing zeros after they are sent. Heads, fixed bodies and error texts
// are not included.
uint64_t LoopbackServer::bytesSent(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = sent_.find(path);
    return found == sent_.end() ? 0 : found->second;
}

uint64_t LoopbackServer::totalBytesSent() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return totalSent_;
}

size_t LoopbackServer::requestCount(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = started_.find(path);
    return found == started_.end() ? 0 : found->second;
}

size_t LoopbackServer::requestCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t total = 0;
    for (const auto& [path, count] : started_) total += count;
    return total;
}

std::vector<LoopbackRequest> LoopbackServer::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
}

// A client can have its whole answer before the server has logged the end, so this polls until no
// entry has an unset end time. At the limit it returns the log as it is, possibly with unfinished
// entries; an empty log returns at once.
std::vector<LoopbackRequest> LoopbackServer::settledRequests(std::chrono::milliseconds limit) const {
    const auto until = Clock::now() + limit;
    for (;;) {
        std::vector<LoopbackRequest> log = requests();
        const bool done = std::all_of(log.begin(), log.end(),
                                      [](const LoopbackRequest& r) { return r.ended != Clock::time_point{}; });
        if (done || Clock::now() >= until) return log;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

int LoopbackServer::connections() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return connections_;
}

int LoopbackServer::open() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return open_;
}

int LoopbackServer::mostOpen() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return mostOpen_;
}

// The calling request is itself counted in open_, so a count of 2 needs one more. The lock is
// dropped between looks so that other requests can register, and after kAwaitLimit the answer goes
// ahead anyway.
void LoopbackServer::awaitOpen(int count) {
    const auto until = Clock::now() + kAwaitLimit;
    while (!stopping_ && Clock::now() < until) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (open_ >= count) return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void LoopbackServer::acceptLoop() {
    while (!stopping_) {
        pollfd p{listenFd_, POLLIN, 0};
        if (::poll(&p, 1, kPollMs) <= 0) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard<std::mutex> lock(mutex_);
        const int number = ++connections_;
        // Listed before its thread exists, so that the thread's own removal at the end finds it.
        clientFds_.push_back(fd);
        threads_.emplace_back([this, fd, number] { serveConnection(fd, number); });
    }
}

void LoopbackServer::serveConnection(int fd, int number) {
    // Kept across requests: one read may bring in the start of the next request, which the next
    // serveOne call then finds here.
    std::string buffer;
    while (!stopping_ && serveOne(fd, number, buffer)) {
    }
    {
        // Forget the descriptor before closing it, so that the destructor
        // never shuts down a number the system has handed out again.
        std::lock_guard<std::mutex> lock(mutex_);
        clientFds_.erase(std::remove(clientFds_.begin(), clientFds_.end(), fd), clientFds_.end());
    }
    ::close(fd);
}

bool LoopbackServer::sendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        if (stopping_) return false;
        pollfd p{fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, kPollMs);
        if (ready < 0 && errno != EINTR) return false;
        if (ready <= 0) continue;
        // send may take only a part, so the pointer and size move on by what it took. MSG_NOSIGNAL
        // turns a closed connection into an error instead of a SIGPIPE that would kill the test
        // process.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Returns false on every path, whether the time ran out, the client left or the server stops, so
// the caller ends the connection after a stall.
bool LoopbackServer::stallFor(int fd, int ms) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (!stopping_ && Clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, kPollMs) > 0) {
            char byte;
            // The client gave up (closed its end): nothing left to stall.
            if (::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0) return false;
        }
    }
    return false;
}

bool LoopbackServer::serveOne(int fd, int number, std::string& buffer) {
    // Read one request head.
    size_t headEnd;
    while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
        if (stopping_ || buffer.size() > kHeaderLimit) return false;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, kPollMs);
        if (ready < 0 && errno != EINTR) return false;
        if (ready <= 0) continue;
        char chunk[4096];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n == 0) return false;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        buffer.append(chunk, static_cast<size_t>(n));
    }
    const std::string head = buffer.substr(0, headEnd);
    // Removes the head and its four-byte end mark; what remains is the request's body or the next
    // request.
    buffer.erase(0, headEnd + 4);

    LoopbackRequest request;
    request.connection = number;
    std::optional<uint64_t> rangeEnd;
    bool closeAfter = false;
    uint64_t contentLength = 0;
    {
        size_t lineEnd = head.find("\r\n");
        const std::string first = head.substr(0, lineEnd);
        const size_t s1 = first.find(' ');
        const size_t s2 = first.find(' ', s1 == std::string::npos ? 0 : s1 + 1);
        // A request line without two spaces ends the connection with no answer and no log entry.
        if (s1 == std::string::npos || s2 == std::string::npos) return false;
        request.method = first.substr(0, s1);
        request.target = first.substr(s1 + 1, s2 - s1 - 1);
        if (first.substr(s2 + 1) == "HTTP/1.0") closeAfter = true;
        while (lineEnd != std::string::npos) {
            const size_t start = lineEnd + 2;
            // The head was cut before its end mark, so the last header has no line break after it:
            // the search fails, the line takes the rest, and the loop ends.
            lineEnd = head.find("\r\n", start);
            const std::string line =
                head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
            const size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            const std::string name = lower(trim(line.substr(0, colon)));
            const std::string value = trim(line.substr(colon + 1));
            if (name == "range") {
                uint64_t from = 0;
                if (parseRange(value, from, rangeEnd)) request.rangeStart = from;
            } else if (name == "user-agent") {
                request.userAgent = value;
            } else if (name == "connection" && lower(value) == "close") {
                closeAfter = true;
            } else if (name == "content-length") {
                contentLength = std::stoull(value);
            }
        }
    }
    // A request body (a POST) is read and dropped.
    while (buffer.size() < contentLength) {
        char chunk[4096];
        pollfd p{fd, POLLIN, 0};
        if (stopping_) return false;
        if (::poll(&p, 1, kPollMs) <= 0) continue;
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<size_t>(n));
    }
    buffer.erase(0, contentLength);

    const size_t query = request.target.find('?');
    // The query goes before decoding, so "/a%3Fb?x=1" becomes "/a?b" and an encoded question mark
    // stays in the path. This decoded path is the key for faults, fixed bodies and counters.
    request.path = percentDecode(request.target.substr(0, query));

    LoopbackFault fault;
    std::optional<Fixed> fixed;
    size_t logIndex = 0;
    request.started = Clock::now();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // One lock covers counting, logging and taking the fault, so two requests for a path at
        // the same time cannot get the same fault or log index.
        ++started_[request.path];
        mostOpen_ = std::max(mostOpen_, ++open_);
        logIndex = log_.size();
        log_.push_back(request);
        auto found = faults_.find(request.path);
        if (found != faults_.end() && !found->second.empty()) {
            fault = found->second.front();
            found->second.erase(found->second.begin());
        }
        const auto body = fixed_.find(request.path);
        if (body != fixed_.end()) fixed = body->second;
    }

    // The request stops counting as open before the client can have all of its answer.
    bool counted = true;
    // May be called repeatedly: the exchange lets only the first call lower open_. Several paths
    // call it early, and finish calls it again for those that did not.
    auto closeRequest = [&] {
        std::lock_guard<std::mutex> lock(mutex_);
        if (std::exchange(counted, false)) --open_;
    };
    // Replaces the entry logged at the start with the completed one; the set end time is what
    // settledRequests waits for. closeRequest must release the mutex before it is locked here, as
    // it is not recursive.
    auto finish = [&](bool keepOpen) {
        closeRequest();
        request.ended = Clock::now();
        std::lock_guard<std::mutex> lock(mutex_);
        log_[logIndex] = request;
        return keepOpen && !closeAfter;
    };
    if (fault.awaitOpen > 0) awaitOpen(fault.awaitOpen);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Read after the wait above, so the number includes the requests that were waited for.
        request.openWhenAnswered = open_;
    }
    // Without a declared length the body ends where the connection does.
    if (fault.trailing > 0) closeAfter = true;
    auto sendHead = [&](int status, uint64_t length, const std::string& extra) {
        request.status = status;
        const std::string declared = fault.trailing > 0 ? "" : "Content-Length: " + std::to_string(length) + "\r\n";
        std::string text = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n" + declared + extra +
                           (closeAfter ? "Connection: close\r\n" : "") + "\r\n";
        return sendAll(fd, text.data(), text.size());
    };
    auto sendText = [&](int status, const std::string& body, const std::string& extra) {
        closeRequest();
        if (!sendHead(status, body.size(), extra)) return finish(false);
        if (request.method != "HEAD" && !sendAll(fd, body.data(), body.size())) return finish(false);
        request.bodyBytes = body.size();
        return finish(true);
    };

    // The file, when the path names one.
    std::filesystem::path file;
    struct stat info {};
    bool isFile = false;
    if (request.path.rfind(kFilePrefix, 0) == 0) {
        file = root_ / request.path.substr(std::string(kFilePrefix).size());
        isFile = ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    }
    const uint64_t size = isFile ? static_cast<uint64_t>(info.st_size) : 0;

    if (fault.status != 0) {
        const std::string extra =
            fault.status == 416 && isFile ? "Content-Range: bytes */" + std::to_string(size) + "\r\n" : "";
        return sendText(fault.status, "fault\n", extra);
    }
    if (fixed) return sendText(fixed->status, fixed->body, "Content-Type: application/json\r\n");
    if (!isFile) return sendText(404, "not found\n", "");

    uint64_t from = 0;
    uint64_t count = size;
    int status = 200;
    std::string extra;
    if (request.rangeStart && !fault.ignoreRange) {
        // Also catches each range on an empty file, so size - 1 below cannot wrap around.
        if (*request.rangeStart >= size) {
            return sendText(416, "", "Content-Range: bytes */" + std::to_string(size) + "\r\n");
        }
        from = *request.rangeStart;
        // An end past the file is pulled back: for 1000 bytes, "bytes=200-5000" gives last 999,
        // count 800 and "bytes 200-999/1000".
        const uint64_t last = rangeEnd ? std::min(*rangeEnd, size - 1) : size - 1;
        count = last >= from ? last - from + 1 : 0;
        status = 206;
        extra = "Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(last) + "/" +
                std::to_string(size) + "\r\n";
    }
    if (request.method == "HEAD" || count == 0) closeRequest();
    if (!sendHead(status, count, extra)) return finish(false);
    if (request.method == "HEAD") return finish(true);

    const int in = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    // The head has already promised a body, so a failure can only be shown by closing the
    // connection.
    if (in < 0) return finish(false);
    // count is what the head declared and limit what is really sent. With count 800 and a cut
    // after 300, the client is promised 800 bytes and gets 300.
    const uint64_t limit =
        fault.cutAfter >= 0 ? std::min<uint64_t>(count, static_cast<uint64_t>(fault.cutAfter)) : count;
    const uint64_t stallAt = fault.stallMs > 0 ? static_cast<uint64_t>(fault.stallAfter) : UINT64_MAX;
    const auto started = Clock::now();
    std::vector<char> chunk(kChunk);
    bool ok = true;
    while (ok && request.bodyBytes < limit) {
        // Equality is enough, because the piece size below is trimmed to end exactly at stallAt. A
        // stall point at or past limit is never reached, as the loop ends first.
        if (request.bodyBytes == stallAt) {
            ok = stallFor(fd, fault.stallMs);
            break;
        }
        const uint64_t rate = rate_;
        uint64_t want = std::min<uint64_t>(kChunk, limit - request.bodyBytes);
        if (stallAt > request.bodyBytes) want = std::min(want, stallAt - request.bodyBytes);
        // Pieces of about a fiftieth of a second keep the flow even: 100000 bytes a second go out
        // 2000 at a time. The minimum of 1 keeps very low rates moving.
        if (rate > 0) want = std::min<uint64_t>(want, std::max<uint64_t>(rate / 50, 1));
        const ssize_t got = ::pread(in, chunk.data(), want, static_cast<off_t>(from + request.bodyBytes));
        if (got <= 0) {
            ok = false;
            break;
        }
        const uint64_t offset = from + request.bodyBytes;
        // True only for the piece that holds the byte. For offset 70000 of a whole file, the
        // second piece starts at 65536 and index 4464 is inverted, which always changes it.
        if (fault.corruptAt >= 0 && static_cast<uint64_t>(fault.corruptAt) >= offset &&
            static_cast<uint64_t>(fault.corruptAt) < offset + static_cast<uint64_t>(got)) {
            chunk[static_cast<size_t>(static_cast<uint64_t>(fault.corruptAt) - offset)] ^= static_cast<char>(0xFF);
        }
        // The last piece ends the request before it is sent, unless trailing bytes are still to
        // come.
        if (request.bodyBytes + static_cast<uint64_t>(got) == count && fault.trailing == 0) closeRequest();
        ok = sendAll(fd, chunk.data(), static_cast<size_t>(got));
        if (!ok) break;
        request.bodyBytes += static_cast<uint64_t>(got);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            sent_[request.path] += static_cast<uint64_t>(got);
            totalSent_ += static_cast<uint64_t>(got);
        }
        if (rate > 0) {
            // Due times count from the start of the body, so a sleep that ran long is made up
            // later. At 100000 bytes a second, 50000 bytes are due after half a second.
            const auto due = started + std::chrono::microseconds(request.bodyBytes * 1000000 / rate);
            while (!stopping_ && Clock::now() < due) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    ::close(in);
    for (uint64_t left = static_cast<uint64_t>(fault.trailing); ok && left > 0;) {
        std::fill(chunk.begin(), chunk.end(), '\0');
        const size_t n = static_cast<size_t>(std::min<uint64_t>(left, chunk.size()));
        ok = sendAll(fd, chunk.data(), n);
        if (!ok) break;
        left -= n;
        // This takes bodyBytes past the declared count, so the final comparison fails and the
        // connection closes, which marks the end of a body sent without a length.
        request.bodyBytes += n;
        std::lock_guard<std::mutex> lock(mutex_);
        sent_[request.path] += n;
        totalSent_ += n;
    }
    // A cut, a stall or a failed send ends the connection.
    return finish(ok && request.bodyBytes == count);
}

}  // namespace ondrel
