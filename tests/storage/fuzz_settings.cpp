// libFuzzer entry: any text through config.ini's reader. The speed limit it
// keeps is one the limit's own reader takes, and what it read is written
// (as saveSettings writes it) and read back as the same settings.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "storage/settings.h"

using namespace ondrel;

namespace {

bool same(const Settings& a, const Settings& b) {
    return a.serverUrl == b.serverUrl && a.storedServerUrl == b.storedServerUrl && a.supportLink == b.supportLink &&
           a.installDir == b.installDir && a.closeOnLaunch == b.closeOnLaunch && a.speedLimit == b.speedLimit &&
           a.interfaceScale == b.interfaceScale;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Settings read;
    readSettingsText(std::string_view(reinterpret_cast<const char*>(data), size), read);
    if (!readSpeedLimit(read.speedLimit)) std::abort();
    const std::string written = settingsText(read);
    Settings again;
    readSettingsText(written, again);
    if (!same(read, again) || settingsText(again) != written) std::abort();
    return 0;
}
