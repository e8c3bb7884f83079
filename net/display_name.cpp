#include "net/display_name.h"

namespace ondrel {

std::string boundedDisplayName(std::string name) {
    size_t characters = 0;
    for (size_t i = 0; i < name.size(); ++i) {
        // Every byte but a continuation byte (10xxxxxx) starts a character.
        if ((static_cast<unsigned char>(name[i]) & 0xC0) == 0x80) continue;
        if (characters == kMaxDisplayNameCharacters) {
            name.resize(i);
            name += "…";
            name.shrink_to_fit();
            return name;
        }
        ++characters;
    }
    return name;
}

}  // namespace ondrel
