// TEMPORARY STUB: replaced by the real implementation before submission.
#include "storage/install_layout.h"
std::filesystem::path gameDir(const std::filesystem::path& d, const std::string& s) { return d / s; }
bool isSafeRelativePath(const std::string&) { return false; }
