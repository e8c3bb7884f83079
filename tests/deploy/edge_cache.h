#pragma once
// A CDN's edge on one machine: a second nginx on 127.0.0.1 that proxies a
// server and caches its GET answers as their Cache-Control says
// (proxy_cache), never purged. Each answer carries X-Cache (HIT, MISS, ...).
#include <filesystem>
#include <string>

namespace ondrel {

class EdgeCache {
public:
    // Everything it writes stays in `state`.
    EdgeCache(const std::filesystem::path& state, int originPort);
    ~EdgeCache();  // stops it and waits for it to end
    EdgeCache(const EdgeCache&) = delete;
    EdgeCache& operator=(const EdgeCache&) = delete;

    int port() const { return port_; }                    // 0 when nginx did not start
    const std::string& output() const { return error_; }  // why it did not
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    std::filesystem::path state_;
    int port_ = 0;
    std::string error_;
};

}  // namespace ondrel
