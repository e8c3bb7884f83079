// Starts a program, waits for its window, and measures what a user would
// notice: time from start to the first drawn frame (the separator line of the
// layout is on screen), frames presented per second while idle, the process's
// CPU use and resident memory. Reads nothing from inside the program.
// Usage: window_probe <idle seconds> <program> [args...]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Seconds on a monotonic clock, so setting the system time during a run does not bend the
// measurements. Only differences between two calls mean anything.
double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// utime + stime of a process, in clock ticks.
long cpuTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The second field is the program's name in parentheses, which may itself hold spaces or ")".
    // Counting fields is reliable only after the last ")".
    const size_t close = all.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(all.substr(close + 2));
    std::string skip;
    // The text now begins at field 3, so skipping 11 fields (3 to 13) leads to utime and stime,
    // fields 14 and 15.
    for (int i = 0; i < 11; ++i) fields >> skip;  // state .. cmajflt
    long utime = 0, stime = 0;
    fields >> utime >> stime;
    return utime + stime;
}

long rssKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        // The line looks like "VmRSS:   1234 kB". atol skips the blanks after the 6 characters of
        // the label and stops before the unit.
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

// Expects 8 bits per channel with red on top. The tolerance of 2 accepts red 35 to 39, green 40 to
// 44 and blue 49 to 53.
bool isSeparator(unsigned long pixel) {
    const int r = static_cast<int>((pixel >> 16) & 0xff), g = static_cast<int>((pixel >> 8) & 0xff),
              b = static_cast<int>(pixel & 0xff);
    return std::abs(r - 37) <= 2 && std::abs(g - 42) <= 2 && std::abs(b - 51) <= 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <idle seconds> <program> [args...]\n", argv[0]);
        return 2;
    }
    const double idleSeconds = std::atof(argv[1]);
    Display* display = XOpenDisplay(nullptr);
    if (!display) return std::fprintf(stderr, "no display\n"), 1;
    int damageEvent = 0, damageError = 0;
    if (!XDamageQueryExtension(display, &damageEvent, &damageError)) return std::fprintf(stderr, "no DAMAGE\n"), 1;
    const Window root = DefaultRootWindow(display);
    // Selected and synced before the fork, so the server already reports new windows when the
    // program maps its own.
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    const double start = now();
    const pid_t pid = fork();
    if (pid == 0) {
        // argv ends with a null pointer, so argv + 2 is already the list that execvp needs. It
        // returns only on failure, and _exit then leaves without flushing the stdio buffers copied
        // from the parent.
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    Window window = 0;
    Damage damage = 0;
    double firstFrame = -1, idleStart = -1;
    long frames = 0, ticksStart = 0;
    // Allows 30 seconds for start-up on top of the idle time, so a program that never shows a
    // window cannot hold the probe forever.
    const double giveUp = start + 30 + idleSeconds;
    while (now() < giveUp) {
        // XNextEvent blocks on an empty queue, which would keep the time limits from being
        // checked. So the queue is polled, with a pause of 1 ms.
        if (!XPending(display)) {
            if (idleStart > 0 && now() - idleStart >= idleSeconds) break;
            usleep(1000);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify && !window) {
            window = event.xmap.window;
            damage = XDamageCreate(display, window, XDamageReportNonEmpty);
        } else if (event.type == damageEvent + XDamageNotify && window) {
            // With XDamageReportNonEmpty an event comes only when the damage goes from empty to
            // non-empty, so it must be emptied each time or no further frames would be reported.
            XDamageSubtract(display, damage, None, None);
            if (firstFrame < 0) {
                XImage* image = XGetImage(display, window, 360, 300, 1, 1, AllPlanes, ZPixmap);
                if (image) {
                    if (isSeparator(XGetPixel(image, 0, 0))) {
                        firstFrame = now();
                        // Let start-up settle before sampling the idle loop.
                        idleStart = firstFrame + 1.0;
                    }
                    XDestroyImage(image);
                }
            } else if (now() >= idleStart) {
                if (frames == 0) ticksStart = cpuTicks(pid);
                ++frames;
            }
        }
    }
    const double idleElapsed = now() - idleStart;
    const long ticks = cpuTicks(pid) - ticksStart;
    // Read while the process still runs; after the kill its memory figures would be gone.
    const long rss = rssKiB(pid);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    if (firstFrame < 0) return std::fprintf(stderr, "no frame seen\n"), 1;
    // CPU time is ticks divided by ticks per second, then by the elapsed time: 50 ticks at 100 per
    // second over 10 s give 5 percent. Several busy threads can exceed 100.
    std::printf("first_frame_ms %.1f\nidle_fps %.1f\nidle_cpu_percent %.1f\nrss_kib %ld\n",
                (firstFrame - start) * 1000, static_cast<double>(frames) / idleElapsed,
                100.0 * static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK)) / idleElapsed, rss);
    XCloseDisplay(display);
    return 0;
}
