// The presenter against a real OpenGL context under Xvfb (Mesa's software
// renderer, which has GLX_MESA_copy_sub_buffer): an animation frame drawn in
// its moving parts only leaves the same pixels as the whole frame drawn at
// that moment, really leaves the rest of the back buffer alone, and shows
// in the window (read back from the X server) the whole frame of that moment.
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>
#include <imgui_internal.h>

#include <cstdint>
#include <vector>

#include "app/frame_parts.h"
#include "app/present_frame.h"
#include "tests/support/recorded_commands.h"
#include "ui/frame_request.h"
#include "ui/launcher_ui.h"
#include "ui/view_change.h"

// Xlib's macros after every other header: its None and Bool would rename theirs.
#include <GL/glx.h>
#include <X11/Xutil.h>

// From GLFW's native access header, which would also need the XRandR headers.
extern "C" Window glfwGetX11Window(GLFWwindow* window);

namespace ondrel {

namespace {

constexpr int kWidth = 980;
constexpr int kHeight = 600;

class PresentFrame : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(glfwInit()) << "no X display (run under tests/support/with-xvfb.sh)";
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
        glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
        glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
        window_ = glfwCreateWindow(kWidth, kHeight, "present test", nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
        glfwMakeContextCurrent(window_);
        ImGui::CreateContext();
        ImGui_ImplGlfw_InitForOpenGL(window_, false);
        ImGui_ImplOpenGL3_Init("#version 330");
        ui_.setupFontsAndStyle(1.0f);
        ImGui_ImplOpenGL3_CreateDeviceObjects();
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        ui_.uploadFontAtlas();
        view_.state = LauncherState::Connecting;  // the spinner and the placeholder
    }
    void TearDown() override {
        if (!window_) return;
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplGlfw_Shutdown();
        ImGui::DestroyContext();
        glfwDestroyWindow(window_);
        glfwTerminate();
    }

    // Builds the frame of the window at time t; returns what it asked for.
    FrameRequest build(double t) {
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        ImGui::NewFrame();
        GImGui->Time = t;
        ui_.drawFrame(commands_, view_, kWidth, kHeight);
        return takeFrameRequest();
    }

    // The back buffer's pixels, RGBA, bottom row first.
    static std::vector<uint8_t> backBuffer() {
        std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }

    // The whole frame at t drawn into the back buffer, not shown.
    std::vector<uint8_t> wholeAt(double t) {
        build(t);
        ImGui::Render();
        glViewport(0, 0, kWidth, kHeight);
        glClearColor(0.039f, 0.039f, 0.039f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        return backBuffer();
    }

    // What the window shows, read from the X server: RGB with an opaque
    // alpha, bottom row first, as backBuffer() gives it.
    std::vector<uint8_t> shown() const {
        glFinish();
        Display* display = glXGetCurrentDisplay();
        XSync(display, False);
        XImage* image = XGetImage(display, glfwGetX11Window(window_), 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
        std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
        if (!image) return pixels;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const unsigned long rgb = XGetPixel(image, x, kHeight - 1 - y);
                uint8_t* p = &pixels[(static_cast<size_t>(y) * kWidth + x) * 4];
                p[0] = static_cast<uint8_t>(rgb >> 16);
                p[1] = static_cast<uint8_t>(rgb >> 8);
                p[2] = static_cast<uint8_t>(rgb);
                p[3] = 255;
            }
        }
        XDestroyImage(image);
        return pixels;
    }

    GLFWwindow* window_ = nullptr;
    LauncherUi ui_;
    RecordedCommands commands_;
    LauncherView view_;
};

TEST_F(PresentFrame, AnimationFramesDrawTheirMovingPartsOnly) {
    FramePresenter presenter(window_);
    ASSERT_TRUE(presenter.showsParts()) << "GLX_MESA_copy_sub_buffer is missing";
    for (int i = 0; i < 3; ++i) {
        build(0.0);
        presenter.presentWhole();
    }
    // The first animation frame after a swap is drawn whole, the next ones in parts.
    for (const double t : {0.05, 0.1}) {
        const FrameRequest request = build(t);
        ASSERT_EQ(request.moving.size(), 3u);
        presenter.presentParts(request.moving);
    }

    // A mark where nothing moves (bottom right, GL rows from the bottom)
    // survives the next frames.
    const auto mark = [] {
        glEnable(GL_SCISSOR_TEST);
        glScissor(900, 20, 10, 10);
        glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
    };
    mark();
    for (const double t : {0.35, 1.2, 2.71}) {
        presenter.presentParts(build(t).moving);
        const std::vector<uint8_t> parts = backBuffer();
        const size_t at = (static_cast<size_t>(25) * kWidth + 905) * 4;
        EXPECT_EQ(parts[at], 255) << t;
        EXPECT_EQ(parts[at + 1], 0) << t;
        EXPECT_EQ(parts[at + 2], 255) << t;

        // Everything else is what the whole frame at t draws.
        const std::vector<uint8_t> whole = wholeAt(t);
        size_t differing = 0;
        for (size_t p = 0; p < whole.size(); p += 4) {
            const size_t x = (p / 4) % kWidth, y = (p / 4) / kWidth;
            if (x >= 900 && x < 910 && y >= 20 && y < 30) continue;
            if (whole[p] != parts[p] || whole[p + 1] != parts[p + 1] || whole[p + 2] != parts[p + 2]) ++differing;
        }
        EXPECT_EQ(differing, 0u) << t;
        mark();  // the whole frame drawn for the comparison covered it
    }
}

// What the window shows after an animation frame drawn in parts is the whole
// frame of that moment: the parts are copied to where they are drawn.
TEST_F(PresentFrame, TheWindowShowsTheWholeFrameAfterEachAnimationFrame) {
    FramePresenter presenter(window_);
    ASSERT_TRUE(presenter.showsParts());
    build(0.0);
    presenter.presentWhole();
    for (const double t : {0.05, 0.35, 1.2, 2.71}) {
        presenter.presentParts(build(t).moving);
        const std::vector<uint8_t> window = shown();
        std::vector<uint8_t> whole = wholeAt(t);
        for (size_t p = 3; p < whole.size(); p += 4) whole[p] = 255;
        EXPECT_EQ(window, whole) << t;
    }
}

// After a swap the back buffer may hold anything: the next animation frame is
// drawn whole.
TEST_F(PresentFrame, AfterASwapTheNextAnimationFrameIsDrawnWhole) {
    FramePresenter presenter(window_);
    ASSERT_TRUE(presenter.showsParts());
    build(0.0);
    presenter.presentWhole();
    glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);  // what a swap may leave
    presenter.presentParts(build(0.5).moving);
    const std::vector<uint8_t> drawn = backBuffer();
    const std::vector<uint8_t> whole = wholeAt(0.5);
    EXPECT_EQ(drawn, whole);
}

}  // namespace

}  // namespace ondrel

namespace ondrel {

namespace {

// A download moving on: each progress frame draws its rows (and the
// placeholder's moving parts) only, a small share of the window, and the
// window then shows the whole frame of that moment.
TEST_F(PresentFrame, TheWindowShowsTheWholeFrameAfterEachProgressFrame) {
    FramePresenter presenter(window_);
    ASSERT_TRUE(presenter.showsParts());
    view_.state = LauncherState::Downloading;
    view_.gameName = "Ondrel Quest";
    view_.pendingFiles = 3;
    view_.pendingBytes = 100ull << 20;
    view_.currentFile = "data/level1.pak";
    FrameRequest shownRequest;
    for (int i = 0; i < 3; ++i) {  // the new screen settles
        shownRequest = build(0.01 * i);
        presenter.presentWhole();
    }
    LauncherView shownView = view_;
    for (int step = 1; step <= 6; ++step) {
        SCOPED_TRACE(step);
        const double t = 0.1 * step;
        view_.downloadedBytes = static_cast<uint64_t>(step) * (9ull << 20);
        view_.speed = 1.5e6 * step;
        if (step == 4) view_.currentFile = "data/music.ogg";
        const FrameRequest request = build(t);
        const auto parts = partsToDraw(FrameCause{.onlyProgress = onlyProgressChanged(shownView, view_)}, request,
                                       shownRequest);
        ASSERT_TRUE(parts);
        long area = 0;
        for (const PixelRect& r : *parts) area += static_cast<long>(r.x1 - r.x0) * (r.y1 - r.y0);
        EXPECT_LT(area, kWidth * kHeight / 4);
        presenter.presentParts(*parts);
        shownView = view_;
        shownRequest = request;
        const std::vector<uint8_t> window = shown();
        std::vector<uint8_t> whole = wholeAt(t);
        for (size_t p = 3; p < whole.size(); p += 4) whole[p] = 255;
        EXPECT_EQ(window, whole);
    }
}

}  // namespace

}  // namespace ondrel
