#pragma once
// Makes this process, and every thread and program it starts afterwards,
// trust one test CA only: a private mount namespace in which the system's
// trust bundle (the file libcurl always reads) is the CA's certificate. The
// machine's own file and mounts stay as they are.
//
// Thread-safety: call before any thread starts; threads made later share the
// namespace, threads made before do not.
#include <filesystem>

namespace ondrel {

// False, with nothing changed, when not root or where the system refuses a
// private mount namespace.
bool trustOnlyInThisProcess(const std::filesystem::path& caCertificate);

}  // namespace ondrel
