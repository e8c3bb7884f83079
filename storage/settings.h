#pragma once
// The user's settings (config.ini) and the standard folders.
#include <filesystem>
#include <optional>
#include <string>

struct Settings {
    std::string serverUrl;  // the address this run uses
    // Set when ONDREL_SERVER replaced the stored address for this run only:
    // the address saving keeps.
    std::optional<std::string> storedServerUrl;
    std::string supportLink;
    std::filesystem::path installDir;
    bool closeOnLaunch = true;
};

std::filesystem::path homeDir();
std::filesystem::path configDir();
std::filesystem::path dataDir();
std::filesystem::path exeDir();

// The built-in server address (build setting ONDREL_SERVER_URL).
const char* builtInServerUrl();

// Defaults, then configDir()/config.ini, then ONDREL_SERVER (for this run only).
void loadSettings(Settings& settings);
// Writes config.ini atomically with mode 0600. Returns false on failure
// (callers ignore it: a lost save only costs the user's settings).
bool saveSettings(const Settings& settings);
// The same trimming set as config.ini values.
std::string trimBlanks(const std::string& text);
