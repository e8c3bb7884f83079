#include "storage/child_process.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Closes descriptors first..last (inclusive). close_range does it in one call;
// older kernels get a loop up to the descriptor limit.
void closeDescriptors(unsigned first, unsigned last) {
    if (first > last) return;
#ifdef SYS_close_range
    if (syscall(SYS_close_range, first, last, 0U) == 0) return;
#endif
    rlim_t limit = 1U << 20;
    struct rlimit lim {};
    if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY && lim.rlim_cur < limit) {
        limit = lim.rlim_cur;
    }
    for (rlim_t fd = first; fd <= last && fd < limit; ++fd) close(static_cast<int>(fd));
}

}  // namespace

void prepareChildForExec(int keep) {
    constexpr unsigned kLast = ~0U;
    if (keep > 2) {
        const unsigned kept = static_cast<unsigned>(keep);
        closeDescriptors(3, kept - 1);
        closeDescriptors(kept + 1, kLast);
    } else {
        closeDescriptors(3, kLast);
    }
    signal(SIGCHLD, SIG_DFL);
}
