// Measures what a user would notice of a program's window, reading nothing
// from inside the program: frames presented (X DAMAGE reports on the window),
// the process's CPU use and resident memory.
//
//   window_probe <idle seconds> <program> [args...]
//       starts the program, waits for its window and reports the time from
//       start to the first drawn frame (the separator line of the layout is on
//       screen), then frames and CPU over the idle seconds that follow a
//       second of settling.
//   window_probe --watch <pid> <window id> <seconds>
//       the frames of a window that is already shown and the CPU of its
//       process over the given seconds.
//
// Memory: rss_kib is the whole resident set; own_rss_kib leaves out the
// mappings of the OpenGL driver's code, which the same driver costs any
// OpenGL program: the /dri/ modules, Mesa's GLX library and every library
// these two pull in that the program itself does not link (libLLVM and its
// own dependencies). Anonymous memory all counts as the program's.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace ondrel {

namespace {

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// utime + stime of a process, in clock ticks.
long cpuTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = all.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(all.substr(close + 2));
    std::string skip;
    for (int i = 0; i < 11; ++i) fields >> skip;  // state .. cmajflt
    long utime = 0, stime = 0;
    fields >> utime >> stime;
    return utime + stime;
}

struct Resident {
    long total = -1;  // KiB
    long own = -1;    // KiB, without the driver's code
};

// The file name of a mapping's or a library's path, links resolved.
std::string realName(const std::string& path) {
    char resolved[PATH_MAX];
    const char* real = ::realpath(path.c_str(), resolved) ? resolved : path.c_str();
    const char* slash = std::strrchr(real, '/');
    return slash ? slash + 1 : real;
}

// The libraries `ldd` lists for an executable or a shared object.
std::set<std::string> linkedLibraries(const std::string& object) {
    std::set<std::string> names;
    const std::string command = "ldd '" + object + "' 2>/dev/null";
    FILE* out = ::popen(command.c_str(), "r");
    if (!out) return names;
    char line[4096];
    while (std::fgets(line, sizeof line, out)) {
        const char* arrow = std::strstr(line, "=> /");
        const char* path = arrow ? arrow + 3 : std::strchr(line, '/');
        if (!path) continue;
        const std::string text(path, std::strcspn(path, " \t\n("));
        names.insert(realName(text));
    }
    ::pclose(out);
    return names;
}

// The path of a smaps header line ("start-end perms offset dev inode path").
std::string mappedPath(const std::string& header) {
    const size_t slash = header.find('/');
    return slash == std::string::npos ? std::string() : header.substr(slash);
}

bool isMesaDriverObject(const std::string& path) {
    return path.find("/dri/") != std::string::npos || path.find("libGLX_mesa") != std::string::npos;
}

// File names of the driver's code mapped into `pid`: the Mesa objects and
// what they link that the program does not.
std::set<std::string> driverLibraries(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    std::set<std::string> mesa, driver;
    std::string line;
    while (std::getline(in, line)) {
        const std::string path = mappedPath(line);
        if (!path.empty() && isMesaDriverObject(path)) mesa.insert(path);
    }
    const std::set<std::string> program = linkedLibraries("/proc/" + std::to_string(pid) + "/exe");
    for (const std::string& object : mesa) {
        driver.insert(realName(object));
        for (const std::string& name : linkedLibraries(object))
            if (!program.count(name)) driver.insert(name);
    }
    return driver;
}

// Sums the Rss lines of /proc/PID/smaps, each under the header line of its mapping.
Resident resident(pid_t pid) {
    const std::set<std::string> driverNames = driverLibraries(pid);
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
    Resident r;
    if (!in) return r;
    r.total = r.own = 0;
    std::string line;
    bool driver = false;
    while (std::getline(in, line)) {
        if (line.rfind("Rss:", 0) == 0) {
            const long kib = std::atol(line.c_str() + 4);
            r.total += kib;
            if (!driver) r.own += kib;
        } else if (!line.empty() && line.find(':') > line.find(' ')) {
            const std::string path = mappedPath(line);  // "start-end perms offset dev inode path"
            driver = !path.empty() && driverNames.count(realName(path)) > 0;
        }
    }
    return r;
}

bool isSeparator(unsigned long pixel) {
    const int r = static_cast<int>((pixel >> 16) & 0xff), g = static_cast<int>((pixel >> 8) & 0xff),
              b = static_cast<int>(pixel & 0xff);
    return std::abs(r - 37) <= 2 && std::abs(g - 42) <= 2 && std::abs(b - 51) <= 2;
}

// Frames and CPU of `pid` over `seconds`, counting DAMAGE reports of `window`.
struct Watch {
    long frames = 0;
    double seconds = 0;
    long ticks = 0;
};

Watch watch(Display* display, int damageEvent, Damage damage, pid_t pid, double seconds) {
    Watch w;
    const long ticksStart = cpuTicks(pid);
    const double start = now();
    while (now() - start < seconds) {
        if (!XPending(display)) {
            usleep(1000);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == damageEvent + XDamageNotify) {
            XDamageSubtract(display, damage, None, None);
            ++w.frames;
        }
    }
    w.seconds = now() - start;
    w.ticks = cpuTicks(pid) - ticksStart;
    return w;
}

void report(const Watch& w, pid_t pid) {
    const Resident r = resident(pid);
    std::printf("idle_frames %ld\nidle_fps %.1f\nidle_cpu_percent %.2f\nrss_kib %ld\nown_rss_kib %ld\n", w.frames,
                static_cast<double>(w.frames) / w.seconds,
                100.0 * static_cast<double>(w.ticks) / static_cast<double>(sysconf(_SC_CLK_TCK)) / w.seconds, r.total,
                r.own);
}

int watchShown(Display* display, int damageEvent, pid_t pid, Window window, double seconds) {
    const Damage damage = XDamageCreate(display, window, XDamageReportNonEmpty);
    XSync(display, False);
    const Watch w = watch(display, damageEvent, damage, pid, seconds);
    if (w.ticks < 0) return std::fprintf(stderr, "process %d is gone\n", pid), 1;
    report(w, pid);
    return 0;
}

int startAndWatch(Display* display, int damageEvent, double idleSeconds, char** command) {
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    const double start = now();
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(command[0], command);
        _exit(127);
    }
    Window window = 0;
    Damage damage = 0;
    double firstFrame = -1;
    const double giveUp = start + 30;
    while (firstFrame < 0 && now() < giveUp) {
        if (!XPending(display)) {
            usleep(1000);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify && !window) {
            window = event.xmap.window;
            damage = XDamageCreate(display, window, XDamageReportNonEmpty);
        } else if (event.type == damageEvent + XDamageNotify && window) {
            XDamageSubtract(display, damage, None, None);
            XImage* image = XGetImage(display, window, 360, 300, 1, 1, AllPlanes, ZPixmap);
            if (image) {
                if (isSeparator(XGetPixel(image, 0, 0))) firstFrame = now();
                XDestroyImage(image);
            }
        }
    }
    int status = 0;
    if (firstFrame < 0) {
        std::fprintf(stderr, "no frame seen\n");
        status = 1;
    } else {
        std::printf("first_frame_ms %.1f\n", (firstFrame - start) * 1000);
        // Let start-up settle before sampling the idle loop.
        watch(display, damageEvent, damage, pid, 1.0);
        report(watch(display, damageEvent, damage, pid, idleSeconds), pid);
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return status;
}

}  // namespace

}  // namespace ondrel

using namespace ondrel;

int main(int argc, char** argv) {
    const bool watching = argc == 5 && std::strcmp(argv[1], "--watch") == 0;
    if (argc < 3 || (std::strcmp(argv[1], "--watch") == 0 && !watching)) {
        std::fprintf(stderr,
                     "usage: %s <idle seconds> <program> [args...]\n"
                     "       %s --watch <pid> <window id> <seconds>\n",
                     argv[0], argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) return std::fprintf(stderr, "no display\n"), 1;
    int damageEvent = 0, damageError = 0;
    if (!XDamageQueryExtension(display, &damageEvent, &damageError)) return std::fprintf(stderr, "no DAMAGE\n"), 1;
    const int status = watching ? watchShown(display, damageEvent, static_cast<pid_t>(std::atol(argv[2])),
                                             static_cast<Window>(std::strtoul(argv[3], nullptr, 0)), std::atof(argv[4]))
                                : startAndWatch(display, damageEvent, std::atof(argv[1]), argv + 2);
    XCloseDisplay(display);
    return status;
}
