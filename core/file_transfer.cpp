// TEMPORARY STUB: replaced by the real implementation before submission.
#include "core/launcher.h"
TransferResult Launcher::downloadFile(const std::string&, const std::filesystem::path&, const FileEntry&, std::string&) { return TransferResult::Failed; }
void Launcher::sampleSpeed() {}
