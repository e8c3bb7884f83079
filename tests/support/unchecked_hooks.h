#pragma once
// The product's hooks with the release check switched off, for tests of
// what comes after it: a default LauncherHooks carries the product's keys,
// so a test that wants releases taken as they come says so here.
#include "core/launcher_hooks.h"

namespace ondrel {

inline LauncherHooks uncheckedHooks() {
    return LauncherHooks{.trust = TrustedKeys{}};
}

}  // namespace ondrel
