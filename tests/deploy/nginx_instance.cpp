/*
 * Drives the start and stop script through the shell, naming the instance to both calls by its
 * state folder. Whatever start prints is kept, but the port is set only on exit status zero.
 */
#include "tests/deploy/nginx_instance.h"

#include <cstdio>
#include <cstdlib>

namespace ondrel {

namespace {

// A quote closes the string, is escaped and reopens it: it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string script() {
    return std::string(ONDREL_SOURCE_DIR) + "/tools/demo/nginx-serve.sh";
}

}  // namespace

NginxInstance::NginxInstance(const std::filesystem::path& state, const std::filesystem::path& published,
                             const std::string& options)
    : state_(state) {
    // options stays unquoted so the shell splits it into separate arguments.
    const std::string command = quoted(script()) + " start " + quoted(state.string()) + " " +
                                quoted(published.string()) + " " + options + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return;
    char buffer[1024];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output_.append(buffer, n);
    // atoi takes the leading number, so output starting "8080" gives 8080.
    if (::pclose(pipe) == 0) port_ = std::atoi(output_.c_str());
}

NginxInstance::~NginxInstance() {
    const std::string command = quoted(script()) + " stop " + quoted(state_.string());
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "nginx-serve.sh stop failed for %s\n", state_.c_str());
}

}  // namespace ondrel
