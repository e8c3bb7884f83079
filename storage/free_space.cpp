/*
 * Uses the non-throwing query, so a path that cannot be examined gives nullopt instead of an
 * exception.
 */
#include "storage/free_space.h"

#include <system_error>

namespace ondrel {

std::optional<uint64_t> freeSpaceAt(const std::filesystem::path& path) {
    std::error_code ec;
    const std::filesystem::space_info info = std::filesystem::space(path, ec);
    if (ec) return std::nullopt;
    return static_cast<uint64_t>(info.available);
}

}  // namespace ondrel
