#pragma once
// The interface scale the window is drawn at, and the window's size and place
// at that scale on its monitor.
//
// Threads: chooseWindowScale is a plain function; the others call GLFW and
// belong to the main thread.
struct GLFWwindow;

namespace ondrel {

// A monitor's work area in pixels (the screen less panels and docks).
struct WorkArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The scale of the 980 × 600 layout: the setting (a percentage, or
// kAutoInterfaceScale for the screen's `contentScale`) when the window fits
// the work area at it; otherwise the largest listed scale below it that fits,
// and at least 1. A work area of no size is taken to fit anything.
float chooseWindowScale(int setting, float contentScale, const WorkArea& workArea);

// The work area of the monitor under the window's centre (the primary
// monitor's when it lies on none, or for no window).
WorkArea workAreaFor(GLFWwindow* window);
// Resizes the window to width by height pixels and moves it, where it would
// reach past the work area's right or bottom edge, back inside.
void fitWindow(GLFWwindow* window, int width, int height, const WorkArea& workArea);

}  // namespace ondrel
