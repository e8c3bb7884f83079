// Entry point: the window, Dear ImGui, the controller and the frame loop.
#include <malloc.h>
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>

#include "app/already_running.h"
#include "app/failure_log.h"
#include "app/frame_gate.h"
#include "app/frame_parts.h"
#include "app/headless.h"
#include "app/icon.h"
#include "app/present_frame.h"
#include "app/window_accessibility.h"
#include "app/window_scale.h"
#include "core/controller/launcher.h"
#include "storage/instance_lock.h"
#include "storage/settings.h"
#include "ui/frame_request.h"
#include "ui/launcher_ui.h"
#include "ui/view_change.h"

namespace ondrel {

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

// Dear ImGui's GLFW backend reads joystick 1 itself at every frame, and
// only then, when gamepad navigation is on; the frame gate reads gamepads
// between frames instead (app/gamepad.h), so the backend is kept from it.
void newBackendFrame() {
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
    ImGui_ImplGlfw_NewFrame();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
}

// The window and everything drawn in it at `scale`: the window resized (kept
// inside its monitor's work area), the fonts rasterised anew at their size.
// Between frames only: the font atlas cannot change during one.
void applyScale(GLFWwindow* window, LauncherUi& ui, float scale, const WorkArea& workArea) {
    if (scale == ui.scaled().scale) return;
    const ImVec2 size = Scaled{scale}.window();
    fitWindow(window, static_cast<int>(size.x), static_cast<int>(size.y), workArea);
    ui.setupFontsAndStyle(scale);
    ui.uploadFontAtlas();
}

// The window of `size` pixels with its OpenGL 3.3 core context current and
// its icon; null when it cannot be made.
GLFWwindow* openWindow(ImVec2 size) {
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
    // WM_CLASS: the class is the desktop entry's StartupWMClass, so docks
    // group the window under the menu entry's icon.
    glfwWindowHintString(GLFW_X11_CLASS_NAME, "OndrelLauncher");
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, "ondrel-launcher");
    // Dear ImGui draws without depth or stencil tests: no such buffers.
    glfwWindowHint(GLFW_DEPTH_BITS, 0);
    glfwWindowHint(GLFW_STENCIL_BITS, 0);
    GLFWwindow* window =
        glfwCreateWindow(static_cast<int>(size.x), static_cast<int>(size.y), "Ondrel Launcher", nullptr, nullptr);
    if (!window) return nullptr;
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);
    IconPixels pixels = buildIconPixels();
    GLFWimage icon{kIconSize, kIconSize, pixels.data()};
    glfwSetWindowIcon(window, 1, &icon);
    return window;
}

}  // namespace

}  // namespace ondrel

using namespace ondrel;

int main(int argc, char** argv) {
    // Large blocks stay mapped on their own and go back when freed: glibc
    // would otherwise raise this threshold after freeing a decoded image and
    // keep every later large buffer (hashing, downloads) in its heaps.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    // Any argument asks for the command line, which never opens a window.
    if (argc > 1) return runCommandLine(argc, argv);
    glfwSetErrorCallback(onGlfwError);
    if (!glfwInit()) return 1;
    // The window opens at its interface scale: the setting, or the screen's
    // content scale (Xft.dpi on X11), within the primary monitor's work area.
    Settings settings;
    loadSettings(settings);
    float xScale = 1.0f, yScale = 1.0f;
    if (GLFWmonitor* primary = glfwGetPrimaryMonitor()) glfwGetMonitorContentScale(primary, &xScale, &yScale);
    const float screenScale = contentScale(xScale, yScale);
    int shownSetting = settings.interfaceScale;
    const float scale = chooseWindowScale(shownSetting, screenScale, workAreaFor(nullptr));
    const ImVec2 size = Scaled{scale}.window();
    GLFWwindow* window = openWindow(size);
    if (!window) {
        glfwTerminate();
        return 1;
    }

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
    // A second launcher on the same settings shows a notice and touches
    // nothing: two would write into the same partial files.
    InstanceLock instance;
    const bool alone = instance.acquire(configDir());
    if (!alone) showAlreadyRunning(window, ui.fonts().regular, ui.scaled());
    FrameGate gate(window);  // outlives the controller, whose worker wakes it
    if (alone) {
        // The product's hooks: its trusted keys, clocks and limits.
        Launcher launcher(std::move(settings), LauncherHooks{}, [&gate] { gate.wake(); });
        launcher.autoStart();
        FailureLog failures(stderr);

        FramePresenter presenter(window);
        WindowAccessibility accessibility(gate);
        const std::chrono::nanoseconds period = framePeriod();
        auto frameStart = std::chrono::steady_clock::now();
        // What the last frame showed, for frames that redraw a progress's rows alone.
        LauncherView shownView;
        FrameRequest shownRequest;
        while (!glfwWindowShouldClose(window)) {
            if (!gate.frameDue()) continue;
            frameStart = std::max(frameStart, std::chrono::steady_clock::now());
            const bool onlyMoving = gate.onlyAnimationDue();
            bool withoutInput = !gate.inputDue();
            // The only read of the controller this frame: everything drawn
            // comes from this copy, and the controls talk back through commands.
            const LauncherView view = launcher.snapshot();
            failures.note(view.failure);
            if (view.interfaceScale != shownSetting) {
                shownSetting = view.interfaceScale;
                const WorkArea area = workAreaFor(window);
                applyScale(window, ui, chooseWindowScale(shownSetting, screenScale, area), area);
            }
            if (accessibility.beforeFrame()) withoutInput = false;
            ImGui_ImplOpenGL3_NewFrame();
            newBackendFrame();
            ImGui::NewFrame();

            int width = 0, height = 0;
            glfwGetWindowSize(window, &width, &height);
            ui.drawFrame(launcher, view, static_cast<float>(width), static_cast<float>(height));

            accessibility.afterFrame(view, window);
            const FrameRequest request = takeFrameRequest();
            const FrameCause cause{.onlyAnimation = onlyMoving,
                                   .onlyProgress = withoutInput && onlyProgressChanged(shownView, view)};
            if (const auto parts = partsToDraw(cause, request, shownRequest)) {
                presenter.presentParts(*parts);
            } else {
                presenter.presentWhole();
            }
            gate.frameDrawn(frameStart, request);
            shownView = view;
            shownRequest = request;

            if (launcher.closeRequested()) glfwSetWindowShouldClose(window, GLFW_TRUE);

            const auto next = frameStart + period;
            const auto now = std::chrono::steady_clock::now();
            if (now < next) std::this_thread::sleep_until(next);
            frameStart = now < next ? next : now;
        }
        // The window goes at once, whatever the worker still takes to stop.
        glfwHideWindow(window);
    }  // the controller goes first: stop flag, join, libcurl clean-up

    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
