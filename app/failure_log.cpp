/*
 * Remembers the last failure, even an empty one, so one that clears and returns prints again.
 */
#include "app/failure_log.h"

#include "ui/texts.h"

namespace ondrel {

void FailureLog::note(const Failure& failure) {
    if (failure == last_) return;
    last_ = failure;
    if (!failure) return;
    std::fprintf(out_, "ondrel-launcher: %s\n", describeFailure(failure).c_str());
    std::fflush(out_);
}

}  // namespace ondrel
