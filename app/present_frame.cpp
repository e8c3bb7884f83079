/*
 * Draws the built Dear ImGui frame with OpenGL and brings it to the window in one of two ways: a
 * buffer swap, or a GLX call that copies one rectangle of the back buffer to the front. The
 * copying way reuses old pixels, so it depends on a flag saying that the back buffer still holds
 * the frame on screen; a swap clears the flag and a copy sets it. Both ways end the ImGui frame
 * themselves, so a built frame goes to one of them, with the window's context current.
 */
#include "app/present_frame.h"

#include <GL/glx.h>
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>

#include <algorithm>
#include <cstring>

namespace ondrel {

namespace {

using CopySubBufferMesa = void (*)(Display*, GLXDrawable, int x, int y, int width, int height);

struct Framebuffer {
    int width = 0;
    int height = 0;
};

// Besides measuring, this sets the viewport and the clear colour that the following glClear calls
// use; presentFrame calls it for those effects alone.
Framebuffer framebufferOf(GLFWwindow* window) {
    Framebuffer fb;
    glfwGetFramebufferSize(window, &fb.width, &fb.height);
    glViewport(0, 0, fb.width, fb.height);
    glClearColor(0.039f, 0.039f, 0.039f, 1.0f);
    return fb;
}

// Matches a whole word of the space-separated list: a hit counts only if it starts the list or
// follows a space, and ends at a space or the terminator. A longer name that merely begins with
// `name` is passed over and the search goes on behind it. A null list gives false.
bool hasExtension(Display* display, const char* name) {
    const char* all = glXQueryExtensionsString(display, DefaultScreen(display));
    const size_t length = std::strlen(name);
    for (const char* at = all ? std::strstr(all, name) : nullptr; at; at = std::strstr(at + length, name)) {
        const bool starts = at == all || at[-1] == ' ';
        if (starts && (at[length] == ' ' || at[length] == '\0')) return true;
    }
    return false;
}

// Renders the frame's draw data clipped to `part` only: the commands' clip
// rectangles cut down to it, the background cleared there alone.
void renderPart(ImDrawData* data, const PixelRect& part, int framebufferHeight) {
    // The full clip rectangles are kept because the same draw data is rendered again for the next
    // part, which must not start from this part's cut.
    std::vector<ImVec4> clips;
    for (int l = 0; l < data->CmdListsCount; ++l) {
        for (ImDrawCmd& cmd : data->CmdLists[l]->CmdBuffer) {
            clips.push_back(cmd.ClipRect);
            // A command clipped to x 0..980 and a part at 100..300 leave 100..300. A command
            // ending at x 80 gets 100..80, an empty range that the renderer skips.
            cmd.ClipRect = ImVec4(std::max(cmd.ClipRect.x, static_cast<float>(part.x0)),
                                  std::max(cmd.ClipRect.y, static_cast<float>(part.y0)),
                                  std::min(cmd.ClipRect.z, static_cast<float>(part.x1)),
                                  std::min(cmd.ClipRect.w, static_cast<float>(part.y1)));
        }
    }
    glEnable(GL_SCISSOR_TEST);
    // OpenGL counts y from the bottom, the parts from the top: in a framebuffer 600 high, a part
    // at y 100..150 gets a scissor box starting at 450, 50 high. Without the scissor, glClear
    // would wipe the whole back buffer.
    glScissor(part.x0, framebufferHeight - part.y1, part.x1 - part.x0, part.y1 - part.y0);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(data);
    glDisable(GL_SCISSOR_TEST);
    // Walks the commands in the same order as the loop that saved them, so one running index finds
    // each its own rectangle.
    size_t i = 0;
    for (int l = 0; l < data->CmdListsCount; ++l) {
        for (ImDrawCmd& cmd : data->CmdLists[l]->CmdBuffer) cmd.ClipRect = clips[i++];
    }
}

}  // namespace

void presentFrame(GLFWwindow* window) {
    ImGui::Render();
    framebufferOf(window);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glfwSwapBuffers(window);
}

FramePresenter::FramePresenter(GLFWwindow* window) : window_(window) {
    Display* display = glXGetCurrentDisplay();
    if (display && hasExtension(display, "GLX_MESA_copy_sub_buffer")) {
        // The extension list is asked first because GLX may return a non-null address even for a
        // function that the driver doesn't support.
        copySubBuffer_ = glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCopySubBufferMESA"));
    }
}

void FramePresenter::presentWhole() {
    presentFrame(window_);
    // A swap leaves the back buffer's contents undefined.
    backHoldsShown_ = false;
}

void FramePresenter::presentParts(const std::vector<PixelRect>& parts) {
    // Decided before ImGui::Render, since presentWhole makes that call itself.
    if (!copySubBuffer_) {
        presentWhole();
        return;
    }
    ImGui::Render();
    ImDrawData* data = ImGui::GetDrawData();
    const Framebuffer fb = framebufferOf(window_);
    // Parts within the window only.
    std::vector<PixelRect> shown;
    for (const PixelRect& part : parts) {
        // A part at x -10..50 becomes 0..50; one lying wholly outside turns empty or inverted and
        // is dropped below.
        const PixelRect inside{.x0 = std::max(part.x0, 0),
                               .y0 = std::max(part.y0, 0),
                               .x1 = std::min(part.x1, fb.width),
                               .y1 = std::min(part.y1, fb.height)};
        if (inside.x0 < inside.x1 && inside.y0 < inside.y1) shown.push_back(inside);
    }
    // The parts drawn one by one, then shown in one copy of the rectangle
    // around them all: the pixels between them are the frame shown last.
    PixelRect copied{.x0 = fb.width, .y0 = fb.height, .x1 = 0, .y1 = 0};
    if (!backHoldsShown_) {
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(data);
        copied = PixelRect{.x0 = 0, .y0 = 0, .x1 = fb.width, .y1 = fb.height};
    } else {
        // `copied` starts inside out, so the first part replaces it entirely; parts at x 10..50
        // and 200..240 then give 10..240. With no part left it stays inverted and nothing is
        // copied.
        for (const PixelRect& part : shown) {
            renderPart(data, part, fb.height);
            copied = PixelRect{.x0 = std::min(copied.x0, part.x0),
                               .y0 = std::min(copied.y0, part.y0),
                               .x1 = std::max(copied.x1, part.x1),
                               .y1 = std::max(copied.y1, part.y1)};
        }
    }
    if (copied.x0 < copied.x1 && copied.y0 < copied.y1) {
        // The pointer is stored under a generic type and must be cast back to the real signature
        // before the call. The y is flipped as for the scissor.
        reinterpret_cast<CopySubBufferMesa>(copySubBuffer_)(glXGetCurrentDisplay(), glXGetCurrentDrawable(), copied.x0,
                                                            fb.height - copied.y1, copied.x1 - copied.x0,
                                                            copied.y1 - copied.y0);
    }
    backHoldsShown_ = true;
}

}  // namespace ondrel
