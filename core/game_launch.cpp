#include "core/game_launch.h"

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
    const ProcessStart start = startProcess(ProcessRequest{{target.string()}, workDir, false, true, false});
    if (start.error == 0) return {};
    const FailureKind kind = start.inChild ? FailureKind::LaunchFailed : FailureKind::LaunchSystemError;
    return Failure{kind, 0, {}, std::strerror(start.error), 0, 0};
}

Failure startGame(const std::filesystem::path& gameFolder, const std::string& launch) {
    if (launch.empty()) return Failure{FailureKind::NoLaunchProgram, 0, {}, {}, 0, 0};
    const std::filesystem::path program = gameFolder / launch;
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(program, ec);
    if (ec || !std::filesystem::is_regular_file(status)) {
        return Failure{FailureKind::LaunchProgramMissing, 0, launch, {}, 0, 0};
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
