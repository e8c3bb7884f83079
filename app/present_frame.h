#pragma once
// The end of every frame: the built Dear ImGui frame drawn over the window's
// background and shown.
struct GLFWwindow;

void presentFrame(GLFWwindow* window);
