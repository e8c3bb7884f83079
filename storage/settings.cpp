// TEMPORARY STUB: replaced by the real implementation before submission.
#include "storage/settings.h"
#include <cstdlib>
#include <unistd.h>
std::filesystem::path homeDir() { const char* h = std::getenv("HOME"); return (h && *h) ? h : "/tmp"; }
std::filesystem::path configDir() { return homeDir() / ".config" / "OndrelLauncher"; }
std::filesystem::path dataDir() { return homeDir() / ".local/share" / "OndrelLauncher"; }
std::filesystem::path exeDir() { char b[4096]; ssize_t n = readlink("/proc/self/exe", b, 4095); if (n <= 0) return std::filesystem::current_path(); b[n] = 0; return std::filesystem::path(b).parent_path(); }
const char* builtInServerUrl() { return ONDREL_SERVER_URL; }
void loadSettings(Settings& s) { s.serverUrl = builtInServerUrl(); s.supportLink = s.serverUrl; s.installDir = dataDir() / "Games"; }
bool saveSettings(const Settings&) { return false; }
std::string trimBlanks(const std::string& t) { return t; }
