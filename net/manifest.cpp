// TEMPORARY STUB: replaced by the real implementation before submission.
#include "net/manifest.h"
bool checkManifest(const std::string&, long, GameManifest&, std::string& m) { m = "stub"; return false; }
uint64_t sizeFromNumber(double) { return 0; }
