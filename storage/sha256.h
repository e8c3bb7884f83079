#pragma once
// SHA-256 (FIPS 180-4): a portable compression function and an x86 SHA
// extensions path chosen at run time after a known-answer self-check.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/stop_token.h"
#include "storage/regular_file.h"

namespace ondrel {

// Compresses `count` consecutive 64-byte blocks into the eight chaining words.
using Sha256Blocks = void (*)(uint32_t state[8], const uint8_t* blocks, size_t count);

class Sha256 {
public:
    Sha256();  // uses the compression function active at construction
    void update(const void* data, size_t length);
    void finish(uint8_t digest[32]);
    std::string finishHex();  // 64 lowercase hexadecimal characters

private:
    friend bool sha256SelfCheck(Sha256Blocks blocks);
    explicit Sha256(Sha256Blocks blocks);

    Sha256Blocks blocks_;
    uint32_t state_[8];
    uint8_t block_[64];
    size_t fill_ = 0;
    uint64_t length_ = 0;
};

std::string toHex(const uint8_t* bytes, size_t length);

// Digest of a regular file read in 1 MiB chunks. Empty when it cannot be
// opened, when it is a link, a FIFO or anything else, when a read fails,
// when `stop` is seen set after a chunk, or when the open file's size, times
// or inode differ after the read from before it (written meanwhile: the
// digest may be of bytes no longer there). `progress`, when given, gets the
// bytes read added once per chunk; `facts`, when given, gets the file's
// facts the digest belongs to (set only with a digest).
// Thread-safety: may be called from any thread.
std::string sha256File(const std::filesystem::path& path, StopToken stop, std::atomic<uint64_t>* progress = nullptr,
                       FileFacts* facts = nullptr);

// Which compression function new contexts use ("sha-ni" or "portable").
const char* sha256Implementation();
// Forces the portable function (tests compare both paths; benchmarks measure it).
void sha256ForcePortable(bool portable);
// True when `blocks` gives the known answers (the fast path is used only then).
bool sha256SelfCheck(Sha256Blocks blocks);

}  // namespace ondrel
