#pragma once
// What the test server sends for a request: its content (a status, headers
// and a body from one source) and its behaviour (how it misbehaves while
// sending it). Built from the named constructors and changed with the
// modifiers, each of which returns a changed copy:
//
//   Answer::text(json)                 200 with these bytes
//   Answer::withStatus(503)            503 with a short body
//   Answer::generated(1 << 20, 7)      the bytes randomBytes(1 MiB, 7) gives
//   Answer::folder(dir)                the file of `dir` named by the path below the route's prefix
//   Answer::raw("HTTP/1.1 200 OK...")  these bytes as they are, then the connection ends
//   Answer::silent()                   nothing: the request stays open until the client gives up
//   Answer().cut(1000)                 the route's own content, cut after 1000 body bytes
//
// Plain values: thread-compatible, like the structs below.
//
// A 200 answer honours one byte range per request ("Range: bytes=A-" or
// "bytes=A-B"): 206 with its Content-Range, or 416 with "Content-Range:
// bytes */SIZE" for a start at or past the end. Any 416 names the size of
// the route's content when it has one.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace ondrel {

enum class BodySource {
    Standing,  // the content of the route the request falls under (for queued answers)
    Text,
    Generated,
    Folder,
    Raw,
    Silent,
};

struct AnswerContent {
    BodySource source = BodySource::Standing;
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string bytes;             // Text: the body; Raw: the whole answer
    uint64_t size = 0;             // Generated
    uint64_t seed = 0;             // Generated
    std::filesystem::path folder;  // Folder
};

struct AnswerBehaviour {
    bool honourRanges = true;
    std::chrono::milliseconds headDelay{0};  // before the status line
    int awaitOpen = 0;                       // hold the answer until this many requests are open (at most 10 s)
    int64_t cutAfter = -1;                   // end the connection after this many body bytes
    int64_t corruptAt = -1;                  // flip the bits of the content byte at this offset
    int64_t stallAfter = -1;                 // after this many body bytes send nothing ...
    std::chrono::milliseconds stallFor{0};   // ... for this long (kForever: until either side ends), then close
    uint64_t trailing = 0;                   // zero bytes after the body, with no length declared
    uint64_t bytesPerSecond = 0;             // a rate of its own (0: the server's)
};

struct Answer {
    static constexpr std::chrono::milliseconds kForever{-1};

    AnswerContent content;
    AnswerBehaviour behaviour;

    static Answer text(std::string body, int status = 200);
    static Answer withStatus(int status);
    static Answer generated(uint64_t size, uint64_t seed);
    static Answer folder(std::filesystem::path dir);
    static Answer raw(std::string bytes);
    static Answer silent();

    Answer header(std::string name, std::string value) const;
    Answer ignoringRanges() const;
    Answer delayed(std::chrono::milliseconds wait) const;
    Answer whenOpen(int requests) const;
    Answer cut(uint64_t afterBytes) const;
    Answer corrupt(uint64_t offset) const;
    Answer stall(std::chrono::milliseconds wait, uint64_t afterBytes = 0) const;
    Answer trailingBytes(uint64_t count) const;
    Answer limited(uint64_t bytesPerSecond) const;
};

}  // namespace ondrel
