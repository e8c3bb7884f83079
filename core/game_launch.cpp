#include "core/game_launch.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "core/launcher.h"
#include "storage/child_process.h"
#include "storage/install_layout.h"

namespace {

void closeBoth(const int fds[2]) {
    close(fds[0]);
    close(fds[1]);
}

}  // namespace

bool spawnDetached(const std::filesystem::path& program, const std::filesystem::path& workDir, std::string& error) {
    // Ended children are reaped by the system; the launcher never waits for the game.
    signal(SIGCHLD, SIG_IGN);

    // The child changes folder before the exec, so a relative program path
    // would be looked up from the wrong place: resolve it here.
    std::filesystem::path target = program;
    if (target.is_relative()) {
        std::error_code ec;
        std::filesystem::path absolute = std::filesystem::absolute(program, ec);
        if (!ec) target = std::move(absolute);
    }
    // Everything the child uses is ready before the fork: it may only make
    // async-signal-safe calls, since the worker thread may hold locks.
    const std::string programText = target.string();
    const std::string workDirText = workDir.string();

    // Both ends are close-on-exec: the write end closes itself when the exec
    // succeeds, and neither end reaches the game or any other started program.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error = std::strerror(errno);
        return false;
    }

    const pid_t pid = fork();
    if (pid < 0) {
        const int forkError = errno;
        closeBoth(fds);
        error = std::strerror(forkError);
        return false;
    }
    if (pid == 0) {
        close(fds[0]);
        // The game gets the standard streams and nothing else of the launcher.
        prepareChildForExec(fds[1]);
        setsid();
        if (chdir(workDirText.c_str()) == 0) {
            execl(programText.c_str(), programText.c_str(), static_cast<char*>(nullptr));
        }
        const int childError = errno;
        const ssize_t written = write(fds[1], &childError, sizeof childError);
        static_cast<void>(written);
        _exit(127);
    }

    close(fds[1]);
    int childError = 0;
    size_t received = 0;
    while (received < sizeof childError) {
        const ssize_t n = read(fds[0], reinterpret_cast<char*>(&childError) + received, sizeof childError - received);
        if (n > 0) {
            received += static_cast<size_t>(n);
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    close(fds[0]);

    if (received == sizeof childError) {
        error = std::string("Не удалось запустить игру: ") + std::strerror(childError);
        return false;
    }
    return true;
}

bool Launcher::launchGame(std::string& error) {
    std::string slug;
    std::string launch;
    std::filesystem::path installDir;
    {
        std::lock_guard<std::mutex> lock(mutex);
        slug = manifest.slug;
        launch = manifest.launch;
        installDir = settings.installDir;
    }

    if (launch.empty()) {
        error = "Сервер не указал файл запуска для этой системы";
        return false;
    }

    const std::filesystem::path program = gameDir(installDir, slug) / launch;
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(program, ec);
    if (ec || !std::filesystem::is_regular_file(status)) {
        error = "Не найден файл запуска: " + launch;
        return false;
    }

    // Archives and some servers lose the execute bits; a failure here shows up
    // as the exec's own permission error.
    std::filesystem::permissions(program,
                                 std::filesystem::perms::owner_exec | std::filesystem::perms::group_exec |
                                     std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add, ec);

    const bool ok = spawnDetached(program, program.parent_path(), error);
    if (ok && settings.closeOnLaunch) closeRequested.store(true);
    return ok;
}
