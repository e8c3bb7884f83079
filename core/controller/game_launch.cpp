#include "core/controller/game_launch.h"

#include <cstring>
#include <system_error>
#include <utility>

#include "platform/process.h"

namespace ondrel {

Failure spawnDetached(const std::filesystem::path& program, const std::filesystem::path& workDir) {
    // The child changes folder before the exec, so a relative program path
    // would be looked up from the wrong place: resolve it here.
    std::filesystem::path target = program;
    if (target.is_relative()) {
        std::error_code ec;
        std::filesystem::path absolute = std::filesystem::absolute(program, ec);
        if (!ec) target = std::move(absolute);
    }
    const ProcessStart start =
        startProcess(ProcessRequest{.argv = {target.string()}, .workDir = workDir, .newSession = true});
    if (start.error == 0) return {};
    const FailureKind kind = start.inChild ? FailureKind::LaunchFailed : FailureKind::LaunchSystemError;
    return Failure{.kind = kind, .detail = std::strerror(start.error)};
}

Failure startGame(const std::filesystem::path& gameFolder, const std::string& launch) {
    if (launch.empty()) return Failure{.kind = FailureKind::NoLaunchProgram};
    const std::filesystem::path program = gameFolder / launch;
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(program, ec);
    if (ec || !std::filesystem::is_regular_file(status)) {
        return Failure{.kind = FailureKind::LaunchProgramMissing, .path = launch};
    }
    // Archives and some servers lose the execute bits; a failure here shows up
    // as the exec's own permission error.
    std::filesystem::permissions(
        program,
        std::filesystem::perms::owner_exec | std::filesystem::perms::group_exec | std::filesystem::perms::others_exec,
        std::filesystem::perm_options::add, ec);
    return spawnDetached(program, program.parent_path());
}

}  // namespace ondrel
