#pragma once
// What the run without a window waits for between looks at the controller: a
// stop signal, a change the controller announces, or the progress line's next
// redraw, whichever comes first. A change wakes it at once, so a check that
// ends goes on to the download (and a download that ends to the exit) without
// waiting out a redraw period.
//
// Thread-safety: `notice()` may be called from any thread (the controller's
// worker); the rest from the thread that made the object, which must have
// blocked SIGINT and SIGTERM in every thread first.
#include <signal.h>

#include "platform/unique_fd.h"

namespace ondrel {

class HeadlessWait {
public:
    // Takes SIGINT and SIGTERM (already blocked) through a descriptor.
    HeadlessWait();
    // Whether the descriptors could be made; without them wait() sleeps the
    // whole period and still takes the signals.
    bool ready() const { return signals_.valid() && changes_.valid(); }
    // The controller changed something (its ChangeNotice).
    void notice();
    // Waits at most `ms`; the stop signal that came (SIGINT, SIGTERM) or 0.
    int wait(long ms);

private:
    int takeSignal(long ms);

    sigset_t set_{};
    UniqueFd signals_;
    UniqueFd changes_;
};

}  // namespace ondrel
