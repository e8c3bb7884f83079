/*
 * Thin wrappers over POSIX calls that create folders and files with an exact mode and flush a
 * folder's entries, reporting failure through their return value.
 */
#include "tools/publish/publish_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/unique_fd.h"
#include "tools/publish/game_scan.h"

namespace ondrel {

std::string errnoText(int err) {
    return std::strerror(err);
}

bool makeFolders(const std::filesystem::path& base, const std::filesystem::path& rel, std::string& error) {
    std::filesystem::path current = base;
    for (const std::filesystem::path& part : rel) {
        current /= part;
        // EEXIST counts as success, so files sharing parent folders can call this repeatedly; a
        // folder that was already there keeps its mode.
        if (::mkdir(current.c_str(), kPublishedFolderMode) == 0) {
            ::chmod(current.c_str(), kPublishedFolderMode);  // whatever the umask said
        } else if (errno != EEXIST) {
            error = "cannot create the folder " + quotedPath(current.string()) + ": " + errnoText(errno);
            return false;
        }
    }
    return true;
}

bool writeNewFile(const std::filesystem::path& path, std::string_view contents) {
    // O_EXCL makes an existing name fail instead of being overwritten.
    UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPublishedFileMode));
    return file.valid() && ::fchmod(file.get(), kPublishedFileMode) == 0 && writeAll(file.get(), contents) &&
           file.reset();
}

bool linkUnsupported(int err) {
    // EXDEV means two file systems, EMLINK a file already at its link limit.
    return err == EXDEV || err == EPERM || err == EMLINK || err == EOPNOTSUPP;
}

bool flushFolder(const std::filesystem::path& folder) {
    // Syncing a file does not by itself make its name durable; the folder needs its own fsync.
    const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.valid() && ::fsync(fd.get()) == 0;
}

}  // namespace ondrel
