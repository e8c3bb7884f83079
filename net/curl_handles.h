#pragma once
// libcurl objects owned by RAII: each is cleaned up exactly once, on every
// path out of the scope that made it.
#include <curl/curl.h>

#include <memory>

namespace ondrel {

struct CurlEasyCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlMultiCleanup {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct CurlShareCleanup {
    void operator()(CURLSH* share) const { curl_share_cleanup(share); }
};

using CurlEasy = std::unique_ptr<CURL, CurlEasyCleanup>;
using CurlMulti = std::unique_ptr<CURLM, CurlMultiCleanup>;
using CurlShare = std::unique_ptr<CURLSH, CurlShareCleanup>;

// An easy handle attached to a multi handle for as long as this lives.
class CurlAttachment {
public:
    CurlAttachment(CURLM* multi, CURL* easy) : multi_(multi), easy_(easy) {
        if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) multi_ = nullptr;
    }
    ~CurlAttachment() {
        if (multi_ != nullptr) curl_multi_remove_handle(multi_, easy_);
    }
    CurlAttachment(const CurlAttachment&) = delete;
    CurlAttachment& operator=(const CurlAttachment&) = delete;
    bool attached() const { return multi_ != nullptr; }

private:
    CURLM* multi_;
    CURL* easy_;
};

}  // namespace ondrel
