#pragma once
// The user's settings (config.ini) and the standard folders.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ondrel {

struct Settings {
    std::string serverUrl;  // the address this run uses
    // Set when ONDREL_SERVER replaced the stored address for this run only:
    // the address saving keeps.
    std::optional<std::string> storedServerUrl;
    std::string supportLink;
    std::filesystem::path installDir;
    bool closeOnLaunch = true;
    // The download speed limit in МБ/с as the user wrote it ("2,5"); empty
    // for none. readSpeedLimit() accepts it.
    std::string speedLimit;
    // The interface scale in percent of the 980 × 600 layout, one of
    // kInterfaceScales; kAutoInterfaceScale follows the screen.
    int interfaceScale = 0;
};

// The interface scales the user can choose besides following the screen's
// content scale, smallest first.
constexpr int kInterfaceScales[] = {100, 125, 150, 200};
constexpr int kAutoInterfaceScale = 0;
// `percent` when it is one of kInterfaceScales, else kAutoInterfaceScale.
// A plain function, safe anywhere.
int validInterfaceScale(int percent);

// Speed limits are in МБ/с of 1024 × 1024 bytes, the megabyte the window's
// byte format and speed show. A limit is a number from kMinSpeedLimit to
// kMaxSpeedLimit; empty or 0 is none. Below the minimum, the transfers of a
// run sharing the budget would crawl near the low-speed abort (1 KiB/s per
// transfer); above the maximum it is a typing slip, not a limit.
constexpr double kMinSpeedLimit = 0.1;
constexpr double kMaxSpeedLimit = 10000.0;
constexpr double kSpeedLimitUnitBytes = 1024.0 * 1024.0;

struct SpeedLimit {
    std::string text;             // trimmed; empty for none
    uint64_t bytesPerSecond = 0;  // 0 for none
};
// `typed` as a speed limit: digits with at most one decimal point or comma,
// blanks around them ignored. nullopt for anything else or a number out of
// range.
std::optional<SpeedLimit> readSpeedLimit(const std::string& typed);

std::filesystem::path homeDir();
std::filesystem::path configDir();
std::filesystem::path dataDir();
std::filesystem::path exeDir();
// A folder of files shipped with the launcher, for an executable in
// `exeDir`: `name` beside it, as in the build tree, or else the share folder
// of an installation (<prefix>/bin/ondrel-launcher with
// <prefix>/share/ondrel-launcher/<name>); the one beside it when neither is
// there.
std::filesystem::path installedDataDir(const std::filesystem::path& exeDir, const char* name);

// The built-in server address (build setting ONDREL_SERVER_URL).
const char* builtInServerUrl();
// The built-in trusted public keys, one a line (build setting
// ONDREL_TRUSTED_KEYS); empty when none.
const char* builtInTrustedKeys();
// How many of those must sign a key list (build setting ONDREL_TRUST_THRESHOLD).
size_t builtInTrustThreshold();

// Defaults, then configDir()/config.ini, then ONDREL_SERVER (for this run only).
void loadSettings(Settings& settings);
// Writes config.ini atomically with mode 0600. Returns false on failure
// (callers ignore it: a lost save only costs the user's settings).
bool saveSettings(const Settings& settings);

// config.ini's reader and writer on text: the "key=value" lines of `text`
// set what they name in `settings` (unknown keys, comments and lines
// without "=" are passed over); settingsText() is what saveSettings() writes,
// and reads back as the same settings. Thread-safety: pure functions.
void readSettingsText(std::string_view text, Settings& settings);
std::string settingsText(const Settings& settings);
// `text` without the blanks around it: the one set of blanks for config.ini
// values, typed settings and key files.
std::string_view trimBlanks(std::string_view text);

}  // namespace ondrel
