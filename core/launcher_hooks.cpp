#include "core/launcher_hooks.h"

#include "storage/settings.h"

namespace ondrel {

TrustedKeys productTrustedKeys() {
    return loadTrustedKeys(builtInTrustedKeys(), installedDataDir(exeDir(), "keys"));
}

}  // namespace ondrel
