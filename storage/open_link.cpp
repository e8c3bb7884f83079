// TEMPORARY STUB: replaced by the real implementation before submission.
#include "storage/open_link.h"
void openLink(const std::string&) {}
