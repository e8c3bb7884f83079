// Entry point: the window, Dear ImGui, the controller and the frame loop.
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>
#include <imgui_internal.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>
#include <utility>

#include "app/frame_schedule.h"
#include "app/icon.h"
#include "core/launcher.h"
#include "ui/frame_request.h"
#include "ui/launcher_ui.h"

namespace {

void onGlfwError(int code, const char* description) {
    std::fprintf(stderr, "GLFW %d: %s\n", code, description);
}

// The swap interval alone does not pace the loop where the display ignores
// it (Xvfb, remote X servers, some drivers): the loop also sleeps out the
// rest of each refresh period.
std::chrono::nanoseconds framePeriod() {
    int hz = 60;
    if (GLFWmonitor* monitor = glfwGetPrimaryMonitor()) {
        if (const GLFWvidmode* mode = glfwGetVideoMode(monitor); mode && mode->refreshRate > 0) {
            hz = mode->refreshRate;
        }
    }
    return std::chrono::nanoseconds(1'000'000'000LL / hz);
}

// Window events that Dear ImGui's backend leaves alone: the contents were
// lost (expose), the window was iconified or restored. GLFW calls back on
// this thread, from inside its event functions.
bool windowEventSeen = false;
bool windowIconified = false;

void onWindowRefresh(GLFWwindow*) {
    windowEventSeen = true;
}

void onWindowIconify(GLFWwindow*, int iconified) {
    windowIconified = iconified == GLFW_TRUE;
    windowEventSeen = true;
}

// Every input event the backend gets (mouse, keys, text, focus) goes through
// Dear ImGui's queue; the library may also keep some for the next frames.
bool inputQueued() {
    return ImGui::GetCurrentContext()->InputEventsQueue.Size > 0;
}

void waitForEvents(std::optional<FrameClock::duration> wait) {
    if (!wait) {
        glfwWaitEvents();
    } else if (*wait <= FrameClock::duration::zero()) {
        glfwPollEvents();
    } else {
        glfwWaitEventsTimeout(std::chrono::duration<double>(*wait).count());
    }
}

}  // namespace

int main() {
    // Large blocks stay mapped on their own and go back when freed: glibc
    // would otherwise raise this threshold after freeing a decoded image and
    // keep every later large buffer (hashing, downloads) in its heaps.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    glfwSetErrorCallback(onGlfwError);
    if (!glfwInit()) return 1;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
    // Dear ImGui draws without depth or stencil tests: no such buffers.
    glfwWindowHint(GLFW_DEPTH_BITS, 0);
    glfwWindowHint(GLFW_STENCIL_BITS, 0);
    GLFWwindow* window = glfwCreateWindow(980, 600, "Ondrel Launcher", nullptr, nullptr);
    if (!window) {
        glfwTerminate();
        return 1;
    }
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);

    {
        IconPixels pixels = buildIconPixels();
        GLFWimage icon{kIconSize, kIconSize, pixels.data()};
        glfwSetWindowIcon(window, 1, &icon);
    }

    float xScale = 1.0f, yScale = 1.0f;
    glfwGetWindowContentScale(window, &xScale, &yScale);
    const float scale = contentScale(xScale, yScale);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    ImGui_ImplOpenGL3_Init("#version 330");

    LauncherUi ui{};
    ui.setupFontsAndStyle(scale);
    // The backend's objects now rather than at the first frame, so that the
    // font atlas goes up as one channel instead of its RGBA texture.
    ImGui_ImplOpenGL3_CreateDeviceObjects();
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ui.uploadFontAtlas();
    glfwSetWindowRefreshCallback(window, onWindowRefresh);
    glfwSetWindowIconifyCallback(window, onWindowIconify);
    {
        // Set by the controller's worker when it published something shown;
        // outlives the controller, whose destructor joins the worker.
        std::atomic<bool> changed{false};
        Launcher launcher;
        launcher.onChange = [&changed] {
            changed.store(true);
            glfwPostEmptyEvent();
        };
        launcher.autoStart();

        const std::chrono::nanoseconds period = framePeriod();
        FrameSchedule schedule;
        bool drawnSinceTrim = false;
        auto frameStart = std::chrono::steady_clock::now();
        while (!glfwWindowShouldClose(window)) {
            const auto status = [&] {
                return WindowStatus{glfwGetWindowAttrib(window, GLFW_FOCUSED) == GLFW_TRUE, windowIconified};
            };
            const std::optional<FrameClock::duration> wait =
                schedule.waitTime(std::chrono::steady_clock::now(), status());
            // Going idle: what was freed meanwhile (a decoded image, a
            // finished task's buffers) goes back to the system.
            if (!wait && std::exchange(drawnSinceTrim, false)) malloc_trim(0);
            waitForEvents(wait);
            if (inputQueued() || std::exchange(windowEventSeen, false)) schedule.noteInput();
            if (changed.exchange(false)) schedule.noteChange();
            const auto now = std::chrono::steady_clock::now();
            if (schedule.waitTime(now, status()) != FrameClock::duration::zero()) continue;
            frameStart = std::max(frameStart, now);

            ImGui_ImplOpenGL3_NewFrame();
            ImGui_ImplGlfw_NewFrame();
            ImGui::NewFrame();

            int width = 0, height = 0;
            glfwGetWindowSize(window, &width, &height);
            ui.drawFrame(launcher, static_cast<float>(width), static_cast<float>(height));

            ImGui::Render();
            int fbWidth = 0, fbHeight = 0;
            glfwGetFramebufferSize(window, &fbWidth, &fbHeight);
            glViewport(0, 0, fbWidth, fbHeight);
            glClearColor(0.039f, 0.039f, 0.039f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
            glfwSwapBuffers(window);
            schedule.noteFrame(frameStart, takeFrameRequest(), inputQueued());
            drawnSinceTrim = true;

            if (launcher.closeRequested.load()) glfwSetWindowShouldClose(window, GLFW_TRUE);

            const auto next = frameStart + period;
            const auto drawn = std::chrono::steady_clock::now();
            if (drawn < next) std::this_thread::sleep_until(next);
            frameStart = drawn < next ? next : drawn;
        }
    }  // the controller goes first: stop flag, join, libcurl clean-up

    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
