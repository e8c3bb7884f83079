// The headless run's wait; see headless_wait.h.
#include "app/headless_wait.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>

namespace ondrel {

HeadlessWait::HeadlessWait() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    signals_ = UniqueFd(signalfd(-1, &set_, SFD_CLOEXEC | SFD_NONBLOCK));
    changes_ = UniqueFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
}

// Notices add up in the counter: three before a wait leave 3, and a single read there clears them,
// so they cause one wake-up.
void HeadlessWait::notice() {
    const uint64_t one = 1;
    // A full counter already wakes the wait; nothing else can fail here.
    if (changes_.valid()) (void)!::write(changes_.get(), &one, sizeof one);
}

int HeadlessWait::takeSignal(long ms) {
    // 1500 ms splits into 1 s and 500,000,000 ns, as the nanosecond part must stay below one
    // second.
    const timespec wait{ms / 1000, (ms % 1000) * 1'000'000};
    const int signal = sigtimedwait(&set_, nullptr, &wait);
    return signal > 0 ? signal : 0;
}

int HeadlessWait::wait(long ms) {
    if (!ready()) return takeSignal(ms);
    pollfd fds[2] = {{signals_.get(), POLLIN, 0}, {changes_.get(), POLLIN, 0}};
    // A timeout and a failed poll both count as no signal.
    if (::poll(fds, 2, static_cast<int>(ms)) <= 0) return 0;
    // Drained before the signal is looked at; a counter left above zero would make the next poll
    // return at once.
    if (fds[1].revents != 0) {
        uint64_t count = 0;
        (void)!::read(changes_.get(), &count, sizeof count);
    }
    if (fds[0].revents == 0) return 0;
    signalfd_siginfo info{};
    if (::read(signals_.get(), &info, sizeof info) != static_cast<ssize_t>(sizeof info)) return 0;
    return static_cast<int>(info.ssi_signo);
}

}  // namespace ondrel
