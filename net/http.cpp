// TEMPORARY STUB: replaced by the real implementation before submission.
#include "net/http.h"
void applyRequestConventions(CURL*, const NetLimits&) {}
