#pragma once
#include <string>

namespace ondrel {

// The server as the footer shows it: everything after the first "://"
// (host, port and path as written), or the whole address when it has none.
std::string serverDisplayName(const std::string& url);

}  // namespace ondrel
