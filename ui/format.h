#pragma once
// The only byte-size and duration formats of the program.
#include <cstdint>
#include <string>

namespace ondrel {

std::string formatBytes(uint64_t bytes);
std::string formatRemaining(uint64_t seconds);

}  // namespace ondrel
