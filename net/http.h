#pragma once
// The conventions every request to the distribution server follows.
#include <curl/curl.h>

#include <cstddef>
#include <string>

#include "net/curl_handles.h"

namespace ondrel {

constexpr const char* kUserAgent = "OndrelLauncher/1.0";
constexpr const char* kManifestPath = "/api/manifest";
constexpr const char* kDownloadPrefix = "/api/download/";
constexpr const char* kBlocksPrefix = "/api/blocks/";
// The signed release statement (net/release_statement.h), fetched with GET.
constexpr const char* kReleasePath = "/api/release";
// Files, block indexes and manifests of signed releases by their SHA-256.
constexpr const char* kObjectsPrefix = "/api/objects/";
// The signed key list in force (net/key_list.h), fetched with GET; every
// version ever published stays at kKeyListVersionPrefix + its number, so a
// launcher that missed some can walk them in order.
constexpr const char* kKeyListPath = "/api/keys";
constexpr const char* kKeyListVersionPrefix = "/api/keys/";

// Time limits of the requests. The product uses the defaults; tests shorten them.
struct NetLimits {
    long connectTimeoutMs = 15000;
    long manifestTimeoutMs = 60000;
    long lowSpeedLimit = 1024;  // bytes per second ...
    long lowSpeedTimeS = 30;    // ... for this long aborts a file transfer
};

// User agent, connection limit, no redirects, library-default TLS
// verification, no extra headers, no signals. Every request calls this first.
// Returns the first failing setting's code (only possible when out of memory).
CURLcode applyRequestConventions(CURL* handle, const NetLimits& limits);

// One DNS and TLS session cache for the requests of a task, so that a new
// connection resumes the session of an earlier one (the task's multi handle
// keeps the connections themselves). Null when libcurl has no memory for it.
CurlShare makeSessionShare();

// A response body held in memory up to `cap` bytes.
struct CappedBody {
    std::string bytes;
    size_t cap = 0;
};

// libcurl write callback into a CappedBody (the write data): refuses the
// chunk that would pass the cap, which makes libcurl abort with a write error.
size_t appendCapped(char* data, size_t size, size_t count, void* body);

}  // namespace ondrel
