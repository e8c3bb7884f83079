#pragma once
// The launcher's side of the desktop's accessibility bus: GLib's main loop
// on a thread of its own (ATK and the AT-SPI bridge live there, so the frame
// loop never waits for it and it costs nothing while nothing happens),
// whether an assistive technology listens (the bus's org.a11y.Status says
// so), and the AT-SPI bridge started the first time one does.
//
// Threads: construct and destroy on one thread; invoke() and listening() are
// safe from any thread; the callbacks run on the loop's thread.
#include <atomic>
#include <functional>
#include <thread>

typedef struct _AtkObject AtkObject;
typedef struct _GMainLoop GMainLoop;

namespace ondrel {

class AccessibilityBus {
public:
    // `root`: the application's accessible object, asked for on the loop's
    // thread; `started`: called there once the bridge runs.
    AccessibilityBus(std::function<AtkObject*()> root, std::function<void()> started);
    // Stops the loop and joins its thread.
    ~AccessibilityBus();
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

    // Whether an assistive technology listens and the bridge runs.
    bool listening() const { return listening_.load(); }
    // Runs `work` on the loop's thread, soon.
    void invoke(std::function<void()> work);

private:
    void run();
    void watchStatus();
    void statusChanged(bool enabled);

    std::function<AtkObject*()> root_;
    std::function<void()> started_;
    std::atomic<bool> listening_{false};
    GMainLoop* loop_ = nullptr;
    std::thread thread_;
};

}  // namespace ondrel
