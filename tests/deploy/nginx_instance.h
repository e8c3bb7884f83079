#pragma once
// One nginx of deploy/nginx.conf on 127.0.0.1, started and stopped through
// tools/demo/nginx-serve.sh, for tests against the real reference server.
#include <filesystem>
#include <string>

namespace ondrel {

class NginxInstance {
public:
    // `options` are extra render options, e.g. "--plain --manifest-rate 1r/m".
    NginxInstance(const std::filesystem::path& state, const std::filesystem::path& published,
                  const std::string& options);
    ~NginxInstance();
    NginxInstance(const NginxInstance&) = delete;
    NginxInstance& operator=(const NginxInstance&) = delete;

    int port() const { return port_; }                     // 0 when nginx did not start
    const std::string& output() const { return output_; }  // what the start script printed
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    std::filesystem::path state_;
    int port_ = 0;
    std::string output_;
};

}  // namespace ondrel
