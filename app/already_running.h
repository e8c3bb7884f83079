#pragma once
// The window of a second launcher started while one already runs: a notice
// and nothing else, until the user closes it. No controller, no requests, no
// game folder.
#include "ui/layout.h"

struct GLFWwindow;
struct ImFont;

namespace ondrel {

// Threads: the thread that owns the window (the main thread).
void showAlreadyRunning(GLFWwindow* window, ImFont* font, const Scaled& px);

}  // namespace ondrel
