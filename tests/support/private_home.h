#pragma once
// A private home for one test: HOME and the XDG configuration and data
// folders point into a fresh temporary folder while the object lives (at the
// places the launcher would use with XDG unset), and come back as they were
// afterwards.
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace ondrel {

// Not thread-safe: it changes the process's environment; make it before the
// threads that read it.
class PrivateHome {
public:
    PrivateHome();
    PrivateHome(const PrivateHome&) = delete;
    PrivateHome& operator=(const PrivateHome&) = delete;

    const std::filesystem::path& path() const { return dir_.path(); }
    std::filesystem::path operator/(const std::string& name) const { return dir_.path() / name; }
    std::filesystem::path configDir() const { return dir_.path() / ".config"; }
    std::filesystem::path dataDir() const { return dir_.path() / ".local" / "share"; }
    // "HOME=...", "XDG_CONFIG_HOME=...", "XDG_DATA_HOME=..." for a child's environment.
    std::vector<std::string> environment() const;

private:
    TempDir dir_;
    ScopedEnv home_{"HOME", dir_.path().c_str()};
    ScopedEnv config_{"XDG_CONFIG_HOME", configDir().c_str()};
    ScopedEnv data_{"XDG_DATA_HOME", dataDir().c_str()};
};

}  // namespace ondrel
