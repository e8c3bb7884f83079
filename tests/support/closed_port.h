#pragma once
// A loopback address on which nothing listens, for tests of a server that
// cannot be reached.
#include <string>

namespace ondrel {

// "http://127.0.0.1:PORT" for a port that was free a moment ago and is not
// listened on. Thread-safe.
std::string closedPortUrl();

}  // namespace ondrel
