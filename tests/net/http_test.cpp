// The request conventions, seen from a loopback server: what a request
// carries and that redirects are not followed.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "net/http.h"

namespace ondrel {

namespace {

class ConventionServer : public ::testing::Test {
protected:
    void SetUp() override {
        server_.Get("/echo", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(mutex_);
            headers_.clear();
            for (const auto& [name, value] : request.headers) {
                // httplib adds the connection's addresses as pseudo headers.
                if (name.rfind("REMOTE_", 0) != 0 && name.rfind("LOCAL_", 0) != 0) headers_[name] = value;
            }
            response.set_content("echo", "text/plain");
        });
        server_.Get("/redirect", [](const httplib::Request&, httplib::Response& response) {
            response.status = 302;
            response.set_header("Location", "/target");
        });
        server_.Get("/target", [this](const httplib::Request&, httplib::Response& response) {
            ++targetHits_;
            response.set_content("target", "text/plain");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port_, 0);
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // Bounded wait for the accept loop; requests made earlier would queue anyway.
        for (int i = 0; i < 500 && !server_.is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    void TearDown() override {
        server_.stop();
        if (thread_.joinable()) thread_.join();
    }

    // One GET through the conventions; returns libcurl's code, fills status and body.
    CURLcode get(const std::string& path, long& status, std::string& body) {
        CURL* handle = curl_easy_init();
        if (!handle) return CURLE_FAILED_INIT;
        NetLimits limits;
        limits.connectTimeoutMs = 5000;
        CURLcode code = applyRequestConventions(handle, limits);
        const std::string url = "http://127.0.0.1:" + std::to_string(port_) + path;
        auto write = +[](char* data, size_t size, size_t count, void* user) -> size_t {
            static_cast<std::string*>(user)->append(data, size * count);
            return size * count;
        };
        if (code == CURLE_OK) code = curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
        if (code == CURLE_OK) code = curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, write);
        if (code == CURLE_OK) code = curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
        if (code == CURLE_OK) code = curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, 10000L);
        if (code == CURLE_OK) code = curl_easy_perform(handle);
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_cleanup(handle);
        return code;
    }

    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
    std::map<std::string, std::string> headers_;
    std::atomic<int> targetHits_{0};
};

TEST_F(ConventionServer, SendsTheUserAgentAndNoExtraHeaders) {
    long status = 0;
    std::string body;
    ASSERT_EQ(get("/echo", status, body), CURLE_OK);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(body, "echo");
    std::lock_guard lock(mutex_);
    EXPECT_EQ(headers_["User-Agent"], "OndrelLauncher/1.0");
    // Only what libcurl always sends: no cookies, credentials or custom headers.
    for (const auto& [name, value] : headers_) {
        EXPECT_TRUE(name == "Host" || name == "User-Agent" || name == "Accept") << name << ": " << value;
    }
}

TEST_F(ConventionServer, DoesNotFollowRedirects) {
    long status = 0;
    std::string body;
    ASSERT_EQ(get("/redirect", status, body), CURLE_OK);
    EXPECT_EQ(status, 302);
    EXPECT_EQ(targetHits_.load(), 0);
}

}  // namespace

}  // namespace ondrel
