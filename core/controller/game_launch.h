#pragma once
// Starting the game.
#include <filesystem>
#include <string>

#include "core/failure.h"

namespace ondrel {

// Starts `program` in a new session with `workDir` as its working folder.
// A failure of the exec itself is LaunchFailed; one before the fork is
// LaunchSystemError.
Failure spawnDetached(const std::filesystem::path& program, const std::filesystem::path& workDir);

// Starts the manifest's `launch` program inside `gameFolder`, in the folder
// that holds it, after giving it the execute bits archives tend to lose.
Failure startGame(const std::filesystem::path& gameFolder, const std::string& launch);

}  // namespace ondrel
