/*
 * Builds the key set from built-in keys, the installed keys folder and a threshold, and places the
 * key list record.
 */
#include "core/launcher_hooks.h"

#include "storage/accepted_key_list.h"
#include "storage/settings.h"

namespace ondrel {

TrustedKeys productTrustedKeys() {
    return loadTrustedKeys(builtInTrustedKeys(), installedDataDir(exeDir(), "keys"), builtInTrustThreshold());
}

std::filesystem::path productKeyListRecord() {
    return dataDir() / kAcceptedKeyListName;
}

}  // namespace ondrel
