#pragma once
// The window of a second launcher started while one already runs: a notice
// and nothing else, until the user closes it. No controller, no requests, no
// game folder.
struct GLFWwindow;
struct ImFont;

namespace ondrel {

void showAlreadyRunning(GLFWwindow* window, ImFont* font);

}  // namespace ondrel
