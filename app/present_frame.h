#pragma once
// The end of every frame: the built Dear ImGui frame drawn over the window's
// background and shown.
struct GLFWwindow;

namespace ondrel {

void presentFrame(GLFWwindow* window);

}  // namespace ondrel
