// The request conventions, seen from a loopback server: what a request
// carries and that redirects are not followed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/http.h"
#include "tests/support/test_server.h"

namespace ondrel {

namespace {

// Each test sends one GET through get() to a server with three fixed answers, then judges both
// ends: the status and body libcurl handed back, and the requests the server recorded.
// applyRequestConventions configures the handle first, and get() adds only the URL, the body
// callback and an overall timeout, so the headers and the redirect handling under test come from
// the conventions.
class ConventionServer : public ::testing::Test {
protected:
    void SetUp() override {
        server_.answer("/echo", Answer::text("echo"));
        // The target is a path this server does answer, so a followed redirect would show up as a
        // recorded request.
        server_.answer("/redirect", Answer::text("", 302).header("Location", "/target"));
        server_.answer("/target", Answer::text("target"));
    }

    // One GET through the conventions; returns libcurl's code, fills status and body.
    CURLcode get(const std::string& path, long& status, std::string& body) {
        CURL* handle = curl_easy_init();
        if (!handle) return CURLE_FAILED_INIT;
        NetLimits limits;
        limits.connectTimeoutMs = 5000;
        CURLcode code = applyRequestConventions(handle, limits);
        const std::string url = server_.url() + path;
        // The unary plus turns the lambda into a plain function pointer, which is what the
        // variadic curl_easy_setopt must receive. Returning fewer bytes than were offered would
        // make libcurl end the transfer with a write error.
        auto write = +[](char* data, size_t size, size_t count, void* user) -> size_t {
            static_cast<std::string*>(user)->append(data, size * count);
            return size * count;
        };
        // Each step runs only while the earlier ones succeeded, so the first failure is the code
        // returned.
        if (code == CURLE_OK) code = curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
        if (code == CURLE_OK) code = curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, write);
        if (code == CURLE_OK) code = curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
        if (code == CURLE_OK) code = curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, 10000L);
        if (code == CURLE_OK) code = curl_easy_perform(handle);
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_cleanup(handle);
        return code;
    }

    TestServer server_;
};

TEST_F(ConventionServer, SendsTheUserAgentAndNoExtraHeaders) {
    long status = 0;
    std::string body;
    ASSERT_EQ(get("/echo", status, body), CURLE_OK);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(body, "echo");
    const std::vector<ServedRequest> seen = server_.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].header("User-Agent"), "OndrelLauncher/1.0");
    // Only what libcurl always sends: no cookies, credentials or custom headers.
    for (const auto& [name, value] : seen[0].headers) {
        EXPECT_TRUE(name == "Host" || name == "User-Agent" || name == "Accept") << name << ": " << value;
    }
}

TEST_F(ConventionServer, DoesNotFollowRedirects) {
    long status = 0;
    std::string body;
    ASSERT_EQ(get("/redirect", status, body), CURLE_OK);
    EXPECT_EQ(status, 302);
    // A 302 is a successful transfer to libcurl; only this count shows that the target was left
    // alone.
    EXPECT_EQ(server_.requestCount("/target"), 0u);
}

}  // namespace

}  // namespace ondrel
