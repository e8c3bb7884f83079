// Start-up: ask the server for the manifest, store it, then verify the game
// folder on the same worker thread.
#include "core/launcher.h"

#include <curl/curl.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <utility>

#include "core/stoppable_perform.h"
#include "net/http.h"
#include "net/manifest.h"
#include "storage/install_layout.h"

namespace {

// The whole answer is held in memory; this bounds it.
constexpr size_t kMaxManifestBytes = 16777216;

// Appends a received chunk, refusing the one that would pass the cap: taking
// fewer bytes than offered makes libcurl abort with a write error.
size_t appendCapped(char* data, size_t size, size_t count, void* userData) {
    auto* body = static_cast<std::string*>(userData);
    const size_t length = size * count;
    if (length > kMaxManifestBytes - body->size()) return 0;
    body->append(data, length);
    return length;
}

struct ManifestAnswer {
    CURLcode result = CURLE_FAILED_INIT;
    long status = 0;  // 0 when no status line arrived
    std::string body;
};

ManifestAnswer requestManifest(const std::string& server, const NetLimits& limits, const std::atomic<bool>& stop) {
    ManifestAnswer answer;
    CURL* handle = curl_easy_init();
    if (!handle) return answer;
    const std::string url = server + kManifestPath;
    applyRequestConventions(handle, limits);
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, 0L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, limits.manifestTimeoutMs);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, appendCapped);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &answer.body);
    // A close while connecting ends the request within about 100 ms.
    answer.result = performUnlessStopped(handle, stop);
    // Read even after a failed transfer: a 429 whose body broke off is still rate limiting.
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &answer.status);
    curl_easy_cleanup(handle);
    return answer;
}

}  // namespace

void Launcher::autoStart() {
    setState(LauncherState::Connecting, "");
    runTask([this, server = settings.serverUrl, folder = settings.installDir] {
        fetchManifest(server, folder);
    });
}

void Launcher::retry() {
    bool haveManifest = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        haveManifest = !manifest.slug.empty();
    }
    // The last failure came from a download run: run it again, the manifest is still good.
    if (downloadFailed && haveManifest) {
        startDownload();
        return;
    }
    autoStart();
}

void Launcher::fetchManifest(const std::string& server, const std::filesystem::path& installFolder) {
    const ManifestAnswer answer = requestManifest(server, hooks.limits, stopFlag);
    if (stopFlag.load()) return;  // shutdown: nothing to publish

    std::string failure;
    if (answer.status == 429) {
        failure = "Слишком много попыток. Подожди минуту.";
    } else if (answer.result != CURLE_OK) {
        failure = std::string("Нет связи с сервером: ") + curl_easy_strerror(answer.result);
    } else if (answer.status >= 500) {
        failure = "Сервер ответил кодом " + std::to_string(answer.status);
    } else if (answer.status != 200) {
        failure = "Сервер вернул неожиданный ответ (код " + std::to_string(answer.status) + ")";
    }
    if (!failure.empty()) {
        // The previous manifest, if any, stays in place under the error.
        downloadFailed = false;
        setState(LauncherState::Error, failure);
        return;
    }

    GameManifest accepted;
    std::string rejection;
    if (!checkManifest(answer.body, answer.status, accepted, rejection)) {
        setState(LauncherState::Error, rejection);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        manifest = accepted;
    }
    saveSettings();
    verifyFiles(gameDir(installFolder, accepted.slug), accepted, false);
}
