// libFuzzer entry: any text through the digest cache's reader. What it
// read is written (as save() writes it) and read back as the same entries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "storage/digest_cache.h"

using namespace ondrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DigestCache read;
    read.read(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string written = read.text();
    DigestCache again;
    again.read(written);
    if (again.entries != read.entries || again.text() != written) std::abort();
    return 0;
}
