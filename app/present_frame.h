#pragma once
// The end of every frame: the built Dear ImGui frame drawn over the window's
// background and shown.
//
// Threads: the thread that owns the window's OpenGL context (the main thread).
#include <vector>

#include "ui/frame_request.h"

struct GLFWwindow;

namespace ondrel {

// Renders the frame whole and shows it with a buffer swap.
void presentFrame(GLFWwindow* window);

// The frame loop's presenter. A frame whose changes lie in a few rectangles
// (the animation's) is drawn and shown there only, where the drawing API
// allows: with GLX_MESA_copy_sub_buffer a part of the back buffer is shown
// without a swap, so the back buffer keeps the frame shown last and only the
// rectangles need drawing again. Without it, every frame is drawn whole.
class FramePresenter {
public:
    // Looks the extension up in the window's current OpenGL context.
    explicit FramePresenter(GLFWwindow* window);

    // The whole frame, shown with a swap.
    void presentWhole();
    // Only `parts` drawn and shown, when the back buffer still holds the
    // frame shown last; otherwise the whole frame, shown without a swap so
    // that the back buffer holds it from then on.
    void presentParts(const std::vector<PixelRect>& parts);
    // Whether parts can be shown at all here.
    bool showsParts() const { return copySubBuffer_ != nullptr; }

private:
    GLFWwindow* window_;
    void (*copySubBuffer_)() = nullptr;  // glXCopySubBufferMESA, as GLX hands it out
    bool backHoldsShown_ = false;
};

}  // namespace ondrel
