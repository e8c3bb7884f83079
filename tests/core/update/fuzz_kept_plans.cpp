// libFuzzer entry: any text, after the header of one game folder, through
// the kept plans' reader. A refusal keeps nothing; every plan kept covers
// its file exactly, copies only from within its source, and is written and
// read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/update/kept_plans.h"

using namespace ondrel;

namespace {

const std::filesystem::path kFolder = "/games/demo";

bool wellFormed(const KeptPlans::Kept& kept) {
    uint64_t offset = 0;
    uint64_t fetched = 0;
    uint64_t reused = 0;
    for (const DeltaSegment& s : kept.plan.segments) {
        if (s.offset != offset || s.length == 0) return false;
        if (s.fromOld && (s.oldOffset > kept.sourceFacts.size || s.length > kept.sourceFacts.size - s.oldOffset)) {
            return false;
        }
        (s.fromOld ? reused : fetched) += s.length;
        offset += s.length;
    }
    return !kept.plan.segments.empty() && fetched == kept.plan.fetchBytes && reused == kept.plan.reusedBytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = serializeKeptPlans({}, kFolder) + std::string(reinterpret_cast<const char*>(data), size);
    KeptPlans read;
    if (!parseKeptPlans(text, kFolder, read)) {
        if (!read.plans.empty()) std::abort();
        return 0;
    }
    for (const auto& [path, kept] : read.plans) {
        if (!wellFormed(kept)) std::abort();
    }
    const std::string written = serializeKeptPlans(read, kFolder);
    KeptPlans again;
    if (!parseKeptPlans(written, kFolder, again) || serializeKeptPlans(again, kFolder) != written) std::abort();
    if (parseKeptPlans(written, "/games/other", again) || !again.plans.empty()) std::abort();
    return 0;
}
