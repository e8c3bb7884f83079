/*
 * Runs a small frame loop of its own that draws one fixed notice across the whole window and
 * returns once the window is asked to close.
 */
#include "app/already_running.h"

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include <string>

#include "app/present_frame.h"
#include "ui/texts.h"
#include "ui/widgets.h"

namespace ondrel {

void showAlreadyRunning(GLFWwindow* window, ImFont* font, const Scaled& px) {
    const std::string text = alreadyRunningNotice();
    while (!glfwWindowShouldClose(window)) {
        // Nothing moves here: frames only follow events.
        glfwWaitEventsTimeout(0.5);
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        ImGui::NewFrame();
        int width = 0, height = 0;
        // Read anew each frame, so the notice keeps filling the window after a resize.
        glfwGetWindowSize(window, &width, &height);
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(static_cast<float>(width), static_cast<float>(height)));
        ImGui::Begin("##already-running", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                         ImGuiWindowFlags_NoBackground);
        const float margin = px(48);
        ImGui::SetCursorPos(ImVec2(margin, margin));
        // The margin comes off both sides: at 48 pixels, a window 800 wide leaves 704 for the
        // text.
        drawNotice(px, font, text, static_cast<float>(width) - 2 * margin);
        ImGui::End();
        presentFrame(window);
    }
}

}  // namespace ondrel
