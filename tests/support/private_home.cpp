/*
 * Lists the private home's folders as NAME=value strings, ready for a child process's environment.
 */
#include "tests/support/private_home.h"

namespace ondrel {

PrivateHome::PrivateHome() = default;

std::vector<std::string> PrivateHome::environment() const {
    return {"HOME=" + path().string(), "XDG_CONFIG_HOME=" + configDir().string(),
            "XDG_DATA_HOME=" + dataDir().string()};
}

}  // namespace ondrel
