/*
 * Makes a signing key pair on disk and loads the secret half back. Both halves go through one
 * helper that only creates files, and a failure of the later steps takes back the files made so
 * far. Reading judges the open file by type and mode before any of its contents are taken in.
 */
#include "tools/publish/signing_key.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/unique_fd.h"
#include "tools/publish/game_scan.h"
#include "tools/publish/publish_files.h"

namespace ondrel {

namespace fs = std::filesystem;

namespace {

constexpr mode_t kSecretMode = 0600;
constexpr mode_t kPublicMode = 0644;
constexpr size_t kMostKeyFileBytes = 1024;

// A new file with exactly `mode`, holding `contents`, flushed to disk.
bool writeExclusive(const fs::path& path, std::string_view contents, mode_t mode, std::string& error) {
    // O_EXCL fails on any existing name, a symbolic link included, so a key can't be overwritten.
    // The umask may narrow the mode given here, hence the fchmod that follows.
    UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (file.valid() && ::fchmod(file.get(), mode) == 0 && writeAll(file.get(), contents) && ::fsync(file.get()) == 0 &&
        file.reset())
        return true;
    error = (errno == EEXIST ? "will not overwrite " : "cannot write ") + quotedPath(path.string()) + ": " +
            errnoText(errno);
    return false;
}

}  // namespace

bool writeKeyPair(const fs::path& folder, std::string& error) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    const fs::path secretPath = folder / kSecretKeyFileName;
    const fs::path publicPath = folder / kPublicKeyFileName;
    // symlink_status doesn't follow links, so a dangling link counts as present too. The secret
    // file needs no such check: O_EXCL refuses it.
    if (fs::exists(fs::symlink_status(publicPath, ec))) {
        error = "will not overwrite " + quotedPath(publicPath.string()) + ": a key pair is there already";
        return false;
    }
    SecretKey key;
    key.generate();
    SecretText text;
    key.write(text);
    if (!writeExclusive(secretPath, text.value, kSecretMode, error)) return false;
    if (!writeExclusive(publicPath, publicKeyText(key.publicKey()) + "\n", kPublicMode, error)) {
        ::unlink(secretPath.c_str());
        return false;
    }
    if (flushFolder(folder)) return true;
    // The message takes errno before the unlinks below can change it.
    error = "cannot flush " + quotedPath(folder.string()) + " to disk: " + errnoText(errno);
    ::unlink(secretPath.c_str());
    ::unlink(publicPath.c_str());
    return false;
}

bool readSecretKeyFile(const fs::path& file, SecretKey& key, std::string& error) {
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO, which S_ISREG
    // then refuses.
    const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "cannot read the signing key " + quotedPath(file.string());
        return false;
    }
    // 077 covers the group's and others' bits: 0600 leaves 0 and passes, 0640 leaves 040 and is
    // refused.
    if ((st.st_mode & 077) != 0) {
        error = "the signing key " + quotedPath(file.string()) +
                " may be read or written by others than its owner; make it mode 0600 (chmod 600)";
        return false;
    }
    SecretText text;
    text.value.resize(kMostKeyFileBytes);  // never grown: no copy of the key is left behind
    const ssize_t n = readFull(fd.get(), text.value.data(), text.value.size());
    // A failed read gives -1, which must not become a huge length.
    std::string_view read(text.value.data(), n > 0 ? static_cast<size_t>(n) : 0);
    while (!read.empty() && (read.back() == '\n' || read.back() == '\r')) read.remove_suffix(1);
    if (!key.read(read)) {
        error =
            "the signing key " + quotedPath(file.string()) + " holds no secret key (ondrel-publish keygen makes one)";
        return false;
    }
    return true;
}

}  // namespace ondrel
