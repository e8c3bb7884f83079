#pragma once
// The only byte-size and duration formats of the program.
#include <cstdint>
#include <string>

std::string formatBytes(uint64_t bytes);
std::string formatRemaining(uint64_t seconds);
