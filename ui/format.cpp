// TEMPORARY STUB: replaced by the real implementation before submission.
#include "ui/format.h"
std::string formatBytes(uint64_t b) { return std::to_string(b); }
std::string formatRemaining(uint64_t s) { return std::to_string(s); }
