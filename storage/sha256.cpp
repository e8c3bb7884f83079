// TEMPORARY STUB: replaced by the real implementation before submission.
#include "storage/sha256.h"
Sha256::Sha256() : state_{}, block_{} {}
void Sha256::update(const void*, size_t) {}
void Sha256::finish(uint8_t d[32]) { for (int i = 0; i < 32; ++i) d[i] = 0; }
std::string Sha256::finishHex() { return {}; }
std::string toHex(const uint8_t*, size_t) { return {}; }
std::string sha256File(const std::filesystem::path&, const std::atomic<bool>&, std::atomic<uint64_t>*) { return {}; }
const char* sha256Implementation() { return "none"; }
void sha256ForcePortable(bool) {}
