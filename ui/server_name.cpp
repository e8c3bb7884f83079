/*
 * Shortens a server address for display by dropping its scheme.
 */
#include "ui/server_name.h"

namespace ondrel {

std::string serverDisplayName(const std::string& url) {
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos) return url;
    // An address that ends in "://" gives an empty string.
    return url.substr(scheme + 3);
}

}  // namespace ondrel
