// TEMPORARY STUB: replaced by the real implementation before submission.
#include "storage/digest_cache.h"
void DigestCache::load() {}
bool DigestCache::save() const { return false; }
int64_t mtimeTicks(const std::filesystem::path&) { return 0; }
