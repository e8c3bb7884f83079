// The test server as a program, for the shell tests: it answers as the
// directives say, given as arguments or in an answer file (one a line, like
// curl's test data), prints its base address on the first line of its
// output and serves until SIGTERM or SIGINT.
//
//   test_server [--log FILE] [--answers FILE] [DIRECTIVE...]
//
// Directives (blank-separated; the last field takes the rest of the line):
//   folder PREFIX DIR      the files of DIR under PREFIX, with byte ranges
//   file PATH FILE         FILE's bytes (read at start) for PATH, any method
//   silent PREFIX          requests under PREFIX are read and never answered
//   rate BYTES_PER_SECOND  every body at most this fast
//   busy PATH COUNT RETRY_AFTER
//                          the next COUNT requests for PATH answered 429
//                          with this Retry-After
//   tls CERTIFICATE KEY    HTTPS with this certificate chain and key
// Lines starting with '#' and empty lines say nothing.
//
// The log, written as things happen: "connection N" for each connection
// accepted, "started N METHOD TARGET" when a request's head has come, and
// "request N METHOD TARGET STATUS BODY_BYTES STARTED_MS" once it is done
// (N: its connection; STARTED_MS: when its head came, in milliseconds since
// the server started).
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"

using namespace ondrel;

namespace {

struct Directive {
    std::string word;
    std::vector<std::string> fields;
};

// Splits a line into its word and `count` fields, the last taking the rest.
bool parse(const std::string& line, Directive& out) {
    std::istringstream in(line);
    in >> out.word;
    const size_t count = out.word == "rate" ? 1 : out.word == "silent" ? 1 : out.word == "busy" ? 3 : 2;
    for (size_t i = 0; i < count; ++i) {
        std::string field;
        if (i + 1 < count) {
            in >> field;
        } else {
            std::getline(in >> std::ws, field);
        }
        if (field.empty()) return false;
        out.fields.push_back(field);
    }
    return out.word == "folder" || out.word == "file" || out.word == "silent" || out.word == "rate" ||
           out.word == "tls" || out.word == "busy";
}

bool apply(TestServer& server, const Directive& d) {
    if (d.word == "folder") server.answerPrefix(d.fields[0], Answer::folder(d.fields[1]));
    if (d.word == "silent") server.answerPrefix(d.fields[0], Answer::silent());
    if (d.word == "rate") server.setRateLimit(std::stoull(d.fields[0]));
    if (d.word == "busy") {
        const Answer busy = Answer::withStatus(429).header("Retry-After", d.fields[2]);
        for (int i = std::stoi(d.fields[1]); i > 0; --i) server.queue(d.fields[0], busy);
    }
    if (d.word == "file") {
        std::ifstream in(d.fields[1], std::ios::binary);
        if (!in) return false;
        server.answer(d.fields[0], Answer::text(readFile(d.fields[1])));
    }
    return true;
}

// Writes what happened since the last call: new connections, requests
// started and done (`seen` counts the requests written as started, `done`
// holds those written as done).
void writeLog(const TestServer& server, FILE* log, int& connections, size_t& seen, std::set<size_t>& done) {
    static const auto serverStart = std::chrono::steady_clock::now();
    for (const int now = server.connections(); connections < now;) std::fprintf(log, "connection %d\n", ++connections);
    const std::vector<ServedRequest> requests = server.requests();
    for (; seen < requests.size(); ++seen) {
        const ServedRequest& r = requests[seen];
        std::fprintf(log, "started %d %s %s\n", r.connection, r.method.c_str(), r.target.c_str());
    }
    for (size_t i = 0; i < requests.size(); ++i) {
        const ServedRequest& r = requests[i];
        if (!r.done() || !done.insert(i).second) continue;
        const auto startedMs = std::chrono::duration_cast<std::chrono::milliseconds>(r.started - serverStart).count();
        std::fprintf(log, "request %d %s %s %d %llu %lld\n", r.connection, r.method.c_str(), r.target.c_str(), r.status,
                     static_cast<unsigned long long>(r.bodyBytes), static_cast<long long>(startedMs));
    }
    std::fflush(log);
}

int usage(const char* program) {
    std::fprintf(stderr, "usage: %s [--log FILE] [--answers FILE] [DIRECTIVE...]\n", program);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> lines;
    std::string logPath;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--log" || arg == "--answers") && i + 1 >= argc) return usage(argv[0]);
        if (arg == "--log") {
            logPath = argv[++i];
        } else if (arg == "--answers") {
            std::ifstream in(argv[++i]);
            if (!in) return usage(argv[0]);
            for (std::string line; std::getline(in, line);) lines.push_back(line);
        } else {
            lines.push_back(arg);
        }
    }
    std::vector<Directive> directives;
    std::unique_ptr<PemFiles> tls;
    for (const std::string& line : lines) {
        if (line.empty() || line[0] == '#') continue;
        Directive d;
        if (!parse(line, d)) {
            std::fprintf(stderr, "test_server: cannot read the directive '%s'\n", line.c_str());
            return 2;
        }
        if (d.word == "tls") tls = std::make_unique<PemFiles>(PemFiles{d.fields[0], d.fields[1]});
        directives.push_back(d);
    }

    // Block the stop signals before the server starts its threads, so that
    // only the wait below receives them and the server shuts down in order.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    const std::unique_ptr<TestServer> server =
        tls ? std::make_unique<TestServer>(*tls) : std::make_unique<TestServer>();
    for (const Directive& d : directives) {
        if (!apply(*server, d)) {
            std::fprintf(stderr, "test_server: cannot read %s\n", d.fields.back().c_str());
            return 1;
        }
    }
    FILE* log = logPath.empty() ? nullptr : std::fopen(logPath.c_str(), "a");
    std::printf("%s\n", server->url().c_str());
    std::fflush(stdout);

    int connections = 0;
    size_t seen = 0;
    std::set<size_t> done;
    const timespec step{0, 10 * 1000 * 1000};
    while (sigtimedwait(&stop, nullptr, &step) < 0) {
        if (log) writeLog(*server, log, connections, seen, done);
    }
    if (log) std::fclose(log);
    return 0;
}
