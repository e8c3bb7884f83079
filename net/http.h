#pragma once
// The conventions every request to the distribution server follows.
#include <curl/curl.h>

constexpr const char* kUserAgent = "OndrelLauncher/1.0";
constexpr const char* kManifestPath = "/api/manifest";
constexpr const char* kDownloadPrefix = "/api/download/";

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
