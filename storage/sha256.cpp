// SHA-256 contexts, the choice of compression function, and file digests.
#include "storage/sha256.h"

#include "platform/unique_fd.h"
#include "storage/digest_cache.h"
#include "storage/regular_file.h"
#include "storage/sha256_blocks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace ondrel {

namespace {

constexpr uint32_t kInitialState[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                       0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

std::atomic<bool> forcePortable{false};

// The fast path is taken only when the processor has it and it reproduces the
// known answers; a processor or emulator that gets it wrong falls back to the
// portable function instead of producing digests that never match.
Sha256Blocks fastBlocks() {
    static const Sha256Blocks chosen = [] {
        const Sha256Blocks candidate = sha256BlocksShaNi();
        return candidate && sha256SelfCheck(candidate) ? candidate : nullptr;
    }();
    return chosen;
}

Sha256Blocks activeBlocks() {
    if (forcePortable.load(std::memory_order_relaxed)) return sha256BlocksPortable;
    const Sha256Blocks fast = fastBlocks();
    return fast ? fast : sha256BlocksPortable;
}

void storeBigEndian(uint8_t* p, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        p[i] = static_cast<uint8_t>(value);
        value >>= 8;
    }
}

}  // namespace

Sha256::Sha256() : Sha256(activeBlocks()) {}

Sha256::Sha256(Sha256Blocks blocks) : blocks_(blocks), block_{} {
    std::memcpy(state_, kInitialState, sizeof state_);
}

void Sha256::update(const void* data, size_t length) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    length_ += length;
    if (fill_ > 0) {
        const size_t take = length < 64 - fill_ ? length : 64 - fill_;
        std::memcpy(block_ + fill_, bytes, take);
        fill_ += take;
        bytes += take;
        length -= take;
        if (fill_ < 64) return;
        blocks_(state_, block_, 1);
        fill_ = 0;
    }
    // Whole blocks straight from the caller's buffer, in one call, so the fast
    // path keeps the state in its registers across blocks.
    if (length >= 64) {
        blocks_(state_, bytes, length / 64);
        bytes += length / 64 * 64;
        length %= 64;
    }
    std::memcpy(block_, bytes, length);
    fill_ = length;
}

void Sha256::finish(uint8_t digest[32]) {
    const uint64_t bitLength = length_ * 8;
    block_[fill_++] = 0x80;
    if (fill_ > 56) {
        std::memset(block_ + fill_, 0, 64 - fill_);
        blocks_(state_, block_, 1);
        fill_ = 0;
    }
    std::memset(block_ + fill_, 0, 56 - fill_);
    storeBigEndian(block_ + 56, bitLength, 8);
    blocks_(state_, block_, 1);
    fill_ = 0;
    for (int i = 0; i < 8; ++i) storeBigEndian(digest + 4 * i, state_[i], 4);
}

std::string Sha256::finishHex() {
    uint8_t digest[32];
    finish(digest);
    return toHex(digest, sizeof digest);
}

std::string toHex(const uint8_t* bytes, size_t length) {
    static const char digits[] = "0123456789abcdef";
    std::string text(length * 2, '\0');
    for (size_t i = 0; i < length; ++i) {
        text[2 * i] = digits[bytes[i] >> 4];
        text[2 * i + 1] = digits[bytes[i] & 15];
    }
    return text;
}

bool sha256SelfCheck(Sha256Blocks blocks) {
    struct KnownAnswer {
        const char* message;
        size_t repeat;
        const char* digest;
    };
    // FIPS 180-4 examples (one and two blocks) and one million "a" (many
    // blocks in a single call, then the padding block).
    static const KnownAnswer answers[] = {
        {"", 1, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", 1, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 1,
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqr"
         "stu",
         1, "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 10000,
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const KnownAnswer& answer : answers) {
        Sha256 context(blocks);
        std::string message;
        for (size_t i = 0; i < answer.repeat; ++i) message += answer.message;
        context.update(message.data(), message.size());
        if (context.finishHex() != answer.digest) return false;
    }
    return true;
}

const char* sha256Implementation() {
    return activeBlocks() == sha256BlocksPortable ? "portable" : "sha-ni";
}

void sha256ForcePortable(bool portable) {
    forcePortable.store(portable);
}

namespace {

// The same file, unchanged: a write between the two stats moves the change
// time even when the modification time is put back.
bool sameState(const struct stat& a, const struct stat& b) {
    return a.st_ino == b.st_ino && a.st_dev == b.st_dev && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

}  // namespace

std::string sha256File(const std::filesystem::path& path, StopToken stop, std::atomic<uint64_t>* progress,
                       FileFacts* facts) {
    const UniqueFd file = openRegularForReading(path);
    if (!file.valid()) return {};
    const int fd = file.get();
    struct stat before {};
    if (::fstat(fd, &before) != 0) return {};
    // Only a hint for read-ahead; hashing is correct without it.
    (void)posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    Sha256 context;
    // Value-initialised: zero-filled, as the read buffer always is.
    const std::unique_ptr<uint8_t[]> buffer = std::make_unique<uint8_t[]>(kReadPiece);
    bool failed = false;
    for (;;) {
        const ssize_t n = readFull(fd, buffer.get(), kReadPiece);
        if (n < 0) {
            // A read error is not the end of the file: the digest of the bytes
            // before it could match a shorter file (a folder would hash as
            // the empty file), so report no digest at all.
            failed = true;
            break;
        }
        if (n == 0) break;
        context.update(buffer.get(), static_cast<size_t>(n));
        if (progress) progress->fetch_add(static_cast<uint64_t>(n));
        if (stop.stopped()) {
            failed = true;
            break;
        }
    }
    struct stat after {};
    if (failed || ::fstat(fd, &after) != 0 || !sameState(before, after)) return {};
    if (facts)
        *facts = {.regular = true,
                  .size = static_cast<uint64_t>(before.st_size),
                  .mtime = mtimeTicksFromUnix(before.st_mtim.tv_sec, before.st_mtim.tv_nsec)};
    return context.finishHex();
}

}  // namespace ondrel
