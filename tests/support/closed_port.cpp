/*
 * Finds a port by binding a loopback socket that never listens, and returns its URL.
 */
#include "tests/support/closed_port.h"

#include <sys/socket.h>
#include <arpa/inet.h>
#include <netinet/in.h>

#include <stdexcept>

#include "platform/unique_fd.h"

namespace ondrel {

std::string closedPortUrl() {
    // Bind a free port and let it go again: nothing listens there afterwards.
    const UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // The port stays 0, which asks the system to choose a free one; getsockname then puts the
    // choice into the same structure, in network byte order.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (!fd.valid() || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("no free loopback port");
    }
    return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

}  // namespace ondrel
