// block_index_check INDEX FILE: exit status 0 when INDEX is a well-formed
// block index and exactly the one BlockIndexBuilder builds from FILE's
// bytes; 1 with the reason otherwise. For the shell tests of what nginx
// serves.
#include <cstdio>
#include <string>

#include "storage/block_index.h"
#include "tests/support/temp_dir.h"

using namespace ondrel;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: block_index_check INDEX FILE\n", stderr);
        return 2;
    }
    const std::string served = readFile(argv[1]);
    const std::string file = readFile(argv[2]);
    BlockIndex parsed;
    if (!parseBlockIndex(served, parsed)) {
        std::fprintf(stderr, "%s is not a well-formed block index (%zu bytes)\n", argv[1], served.size());
        return 1;
    }
    BlockIndexBuilder builder(file.size());
    builder.update(reinterpret_cast<const uint8_t*>(file.data()), file.size());
    BlockIndex built;
    if (!builder.finish(built) || serializeBlockIndex(built) != served) {
        std::fprintf(stderr, "%s is not the block index of %s\n", argv[1], argv[2]);
        return 1;
    }
    return 0;
}
