#include "storage/settings.h"

#include "storage/file_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace ondrel {

namespace {

constexpr std::string_view kBlanks = " \t\n\v\f\r";

// Addresses that only ever appear in sample files: a server address holding
// one of them is a placeholder, not a choice.
constexpr std::string_view kPlaceholderHosts[] = {"localhost", "127.0.0.1", "[::1]", "example.com"};
// Support links pointing at a messenger's short links (Telegram, "t.me/") or
// at the documentation domain come from sample files too.
constexpr std::string_view kMessengerShortLink = "t.me/";
constexpr std::string_view kDocumentationDomain = "example.com";

std::filesystem::path settingsPath() {
    return configDir() / "config.ini";
}

std::filesystem::path envFolder(const char* name, const char* fallbackUnderHome) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
    return homeDir() / fallbackUnderHome;
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// "100", "125", "150" or "200" as written by saveSettings; anything else
// (including "auto") follows the screen.
int readInterfaceScale(const std::string& value) {
    int percent = 0;
    const char* end = value.data() + value.size();
    const auto [stop, error] = std::from_chars(value.data(), end, percent);
    if (error != std::errc() || stop != end) return kAutoInterfaceScale;
    return validInterfaceScale(percent);
}

void applyLine(std::string_view line, Settings& settings) {
    if (line.empty()) return;
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) return;
    if (line.front() == '#') return;  // only a "#" in the very first byte makes a comment
    const std::string key(trimBlanks(line.substr(0, equals)));
    const std::string value(trimBlanks(line.substr(equals + 1)));
    if (key == "server") {
        if (!value.empty()) settings.serverUrl = value;
    } else if (key == "install") {
        if (!value.empty()) settings.installDir = std::filesystem::path(value);
    } else if (key == "support") {
        if (!value.empty()) settings.supportLink = value;
    } else if (key == "close_on_launch") {
        settings.closeOnLaunch = value != "0";
    } else if (key == "speed_limit") {
        // A value edited into nonsense by hand takes no limit rather than a guess.
        settings.speedLimit = readSpeedLimit(value).value_or(SpeedLimit{}).text;
    } else if (key == "ui_scale") {
        settings.interfaceScale = readInterfaceScale(value);
    }
}

void dropTrailingSlashes(std::string& url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
}

}  // namespace

std::filesystem::path homeDir() {
    const char* home = std::getenv("HOME");
    return (home && *home) ? std::filesystem::path(home) : std::filesystem::path("/tmp");
}

std::filesystem::path configDir() {
    return envFolder("XDG_CONFIG_HOME", ".config") / "OndrelLauncher";
}

std::filesystem::path dataDir() {
    return envFolder("XDG_DATA_HOME", ".local/share") / "OndrelLauncher";
}

std::filesystem::path exeDir() {
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) {
        std::error_code ec;
        return std::filesystem::current_path(ec);  // empty when even that fails
    }
    buffer[n] = '\0';
    return std::filesystem::path(buffer).parent_path();
}

std::filesystem::path installedDataDir(const std::filesystem::path& exeDir, const char* name) {
    const std::filesystem::path beside = exeDir / name;
    const std::filesystem::path installed = (exeDir / ".." / "share" / "ondrel-launcher" / name).lexically_normal();
    for (const std::filesystem::path& dir : {beside, installed}) {
        std::error_code ec;
        if (std::filesystem::is_directory(dir, ec)) return dir;
    }
    return beside;
}

const char* builtInServerUrl() {
    return ONDREL_SERVER_URL;
}

const char* builtInTrustedKeys() {
    return ONDREL_TRUSTED_KEYS;
}

size_t builtInTrustThreshold() {
    return ONDREL_TRUST_THRESHOLD;
}

std::string_view trimBlanks(std::string_view text) {
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

int validInterfaceScale(int percent) {
    for (const int listed : kInterfaceScales) {
        if (percent == listed) return percent;
    }
    return kAutoInterfaceScale;
}

std::optional<SpeedLimit> readSpeedLimit(const std::string& typed) {
    SpeedLimit limit{std::string(trimBlanks(typed)), 0};
    if (limit.text.empty()) return limit;
    // Checked by hand first: from_chars alone would take a sign, "inf" and "nan".
    std::string number = limit.text;
    size_t digits = 0;
    size_t separators = 0;
    for (char& c : number) {
        if (c >= '0' && c <= '9') {
            ++digits;
        } else if (c == '.' || c == ',') {
            ++separators;
            c = '.';  // from_chars reads the same in every locale
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0 || separators > 1) return std::nullopt;
    double value = 0.0;
    const char* end = number.data() + number.size();
    const auto [stop, error] = std::from_chars(number.data(), end, value, std::chars_format::fixed);
    if (error != std::errc() || stop != end) return std::nullopt;
    if (value == 0.0) return SpeedLimit{};
    if (value < kMinSpeedLimit || value > kMaxSpeedLimit) return std::nullopt;
    limit.bytesPerSecond = static_cast<uint64_t>(std::llround(value * kSpeedLimitUnitBytes));
    return limit;
}

void loadSettings(Settings& settings) {
    settings.serverUrl = builtInServerUrl();
    settings.supportLink = builtInServerUrl();
    settings.installDir = dataDir() / "Games";

    std::string contents;
    if (readWholeFile(settingsPath(), contents)) readSettingsText(contents, settings);

    bool placeholder = settings.serverUrl.empty();
    for (const std::string_view host : kPlaceholderHosts)
        placeholder = placeholder || contains(settings.serverUrl, host);
    if (placeholder) settings.serverUrl = builtInServerUrl();

    if (!settings.supportLink.empty() &&
        (contains(settings.supportLink, kMessengerShortLink) || contains(settings.supportLink, kDocumentationDomain))) {
        settings.supportLink = builtInServerUrl();
    }

    // Set on purpose by whoever started us, so a local or loopback address is
    // taken as it is.
    dropTrailingSlashes(settings.serverUrl);
    const char* server = std::getenv("ONDREL_SERVER");
    if (server && *server) {
        settings.storedServerUrl = settings.serverUrl;
        settings.serverUrl = server;
        dropTrailingSlashes(settings.serverUrl);
    }
}

void readSettingsText(std::string_view text, Settings& settings) {
    while (!text.empty()) {
        const size_t end = text.find('\n');
        applyLine(text.substr(0, end), settings);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

bool saveSettings(const Settings& settings) {
    std::error_code ec;
    std::filesystem::create_directories(configDir(), ec);
    // Owner only: nobody else needs to read or change where the game lives.
    return replaceFileContents(settingsPath(), settingsText(settings), S_IRUSR | S_IWUSR);
}

std::string settingsText(const Settings& settings) {
    std::string contents = "# Настройки Ondrel Launcher\n";
    contents += "server=" + settings.storedServerUrl.value_or(settings.serverUrl) + "\n";
    contents += "install=" + settings.installDir.native() + "\n";
    contents += "support=" + settings.supportLink + "\n";
    contents += settings.closeOnLaunch ? "close_on_launch=1\n" : "close_on_launch=0\n";
    // Only a limit that reads back goes in: no stray line breaks into the file.
    contents += "speed_limit=" + readSpeedLimit(settings.speedLimit).value_or(SpeedLimit{}).text + "\n";
    const int scale = validInterfaceScale(settings.interfaceScale);
    contents += "ui_scale=" + (scale == kAutoInterfaceScale ? std::string("auto") : std::to_string(scale)) + "\n";
    return contents;
}

}  // namespace ondrel
