// Received bytes into the partial file; see download_sink.h.
#include "core/transfer/download_sink.h"

namespace ondrel {

DownloadSink::~DownloadSink() {
    if (writer_.isOpen()) close();
}

bool DownloadSink::open(const std::filesystem::path& path, bool append, uint64_t expected) {
    if (!writer_.open(path, append, expected)) return false;
    room_ = expected;
    overran_ = false;
    return true;
}

size_t DownloadSink::put(const char* data, size_t size) {
    if (writer_.failed()) return 0;
    long status = 0;
    // A redirect's or any other answer's body is never written as the file.
    if (handle_ != nullptr && (curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK ||
                               !isFileAnswer(status) || (rangeOnly_ && status != 206))) {
        return 0;
    }
    // Not one byte past the listed size reaches the disk.
    if (size > room_) {
        overran_ = true;
        return 0;
    }
    if (share_ != nullptr && !share_->budget()->take(*share_, size)) {
        paused_ = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    room_ -= size;
    writer_.append(data, size);
    // Fewer bytes than given: libcurl ends the transfer with its write error.
    if (writer_.failed()) return 0;
    counted_ += size;
    progress_.received(size);
    return size;
}

bool DownloadSink::copy(const char* data, size_t size) {
    if (writer_.failed() || size > room_) return false;
    room_ -= size;
    writer_.append(data, size);
    return !writer_.failed();
}

bool DownloadSink::close() {
    if (share_ != nullptr) share_->requestEnded();
    return writer_.close();
}

bool isFileAnswer(long status) {
    return status == 200 || status == 206;
}

size_t downloadWrite(char* data, size_t size, size_t count, void* sink) {
    return static_cast<DownloadSink*>(sink)->put(data, size * count);
}

}  // namespace ondrel
