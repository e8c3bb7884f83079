/*
 * Picks a scale at which the window fits its monitor, finds that monitor's work area, and sizes
 * and places the window in it. The steps share no state: the work area found by one is passed to
 * the others, and an area without size switches the fitting off.
 */
#include "app/window_scale.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <iterator>

#include "storage/settings.h"
#include "ui/layout.h"

namespace ondrel {

namespace {

bool fits(float scale, const WorkArea& area) {
    if (area.width <= 0 || area.height <= 0) return true;
    const ImVec2 window = Scaled{scale}.window();
    return window.x <= static_cast<float>(area.width) && window.y <= static_cast<float>(area.height);
}

WorkArea workAreaOf(GLFWmonitor* monitor) {
    WorkArea area;
    // A null monitor leaves the area at zero size, which the other functions take as no limit.
    if (monitor) glfwGetMonitorWorkarea(monitor, &area.x, &area.y, &area.width, &area.height);
    return area;
}

}  // namespace

float chooseWindowScale(int setting, float contentScale, const WorkArea& workArea) {
    const int percent = validInterfaceScale(setting);
    const float wanted =
        percent == kAutoInterfaceScale ? std::max(contentScale, 1.0f) : static_cast<float>(percent) / 100.0f;
    if (fits(wanted, workArea)) return wanted;
    // Goes from the back so that the first fit is the largest, which relies on the list being in
    // ascending order.
    for (auto listed = std::rbegin(kInterfaceScales); listed != std::rend(kInterfaceScales); ++listed) {
        const float scale = static_cast<float>(*listed) / 100.0f;
        if (scale < wanted && fits(scale, workArea)) return scale;
    }
    // Returned even when the window doesn't fit at 1 either.
    return 1.0f;
}

WorkArea workAreaFor(GLFWwindow* window) {
    int count = 0;
    GLFWmonitor** monitors = glfwGetMonitors(&count);
    if (window) {
        int x = 0, y = 0, width = 0, height = 0;
        glfwGetWindowPos(window, &x, &y);
        glfwGetWindowSize(window, &width, &height);
        const int cx = x + width / 2, cy = y + height / 2;
        for (int i = 0; i < count; ++i) {
            int mx = 0, my = 0;
            glfwGetMonitorPos(monitors[i], &mx, &my);
            const GLFWvidmode* mode = glfwGetVideoMode(monitors[i]);
            // The right and bottom edges are exclusive: a centre at x 1920 is not on a monitor
            // spanning 0 to 1920 but on its right-hand neighbour, so adjoining monitors never both
            // match.
            if (mode && cx >= mx && cy >= my && cx < mx + mode->width && cy < my + mode->height) {
                return workAreaOf(monitors[i]);
            }
        }
    }
    return workAreaOf(glfwGetPrimaryMonitor());
}

void fitWindow(GLFWwindow* window, int width, int height, const WorkArea& workArea) {
    glfwSetWindowSize(window, width, height);
    if (workArea.width <= 0 || workArea.height <= 0) return;
    int x = 0, y = 0;
    glfwGetWindowPos(window, &x, &y);
    // In an area 1920 wide from x 0, a window 980 wide at x 1200 moves to 940. One 2000 wide would
    // come out at -80; the outer max puts it at 0, so the left and top edges stay reachable.
    const int fitX = std::max(workArea.x, std::min(x, workArea.x + workArea.width - width));
    const int fitY = std::max(workArea.y, std::min(y, workArea.y + workArea.height - height));
    if (fitX != x || fitY != y) glfwSetWindowPos(window, fitX, fitY);
}

}  // namespace ondrel
