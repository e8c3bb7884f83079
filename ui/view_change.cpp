#include "ui/view_change.h"

namespace ondrel {

bool onlyProgressChanged(const LauncherView& shown, const LauncherView& now) {
    // The figures of `now` put into `shown`: what is left to differ is the rest.
    LauncherView same = shown;
    same.currentFile = now.currentFile;
    same.downloadedBytes = now.downloadedBytes;
    same.speed = now.speed;
    same.verifyFraction = now.verifyFraction;
    return same == now;
}

}  // namespace ondrel
