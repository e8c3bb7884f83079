#pragma once
// Keyboard and gamepad navigation on top of Dear ImGui's: Tab, Shift+Tab, the
// arrows, the D-pad and the left stick move the focus through the controls in
// reading order; Enter, Space and A press the focused one; Escape and B go
// back. The focus ring is the launcher's own (the accent colour, at the
// interface scale) and shows only after keyboard or gamepad input, never
// after a mouse click; a control can hold the focus while the ring is hidden,
// and a key still presses it then.
//
// Threads: the thread that runs the frame (Dear ImGui's context).
#include <imgui.h>

#include "ui/layout.h"

namespace ondrel {

// Turns Dear ImGui's keyboard and gamepad navigation on; its own highlight is
// left transparent, the launcher's widgets draw the ring.
void enableNavigation();
// Whether the ring shows: after keyboard or gamepad navigation, until a mouse click.
bool focusRingShown();
// The ring around min..max (a control's face) when the last item has the
// focus and the ring shows.
void drawFocusRing(const Scaled& px, ImVec2 min, ImVec2 max);
// The same around the last item's rectangle.
void drawFocusRing(const Scaled& px);
// True in the frame in which Enter, Space or the gamepad's A is pressed while
// the last item has the focus with the ring hidden (Dear ImGui takes these
// keys only with the ring shown); the ring shows from then on.
bool pressedWithRingHidden();
// True when the last item was pressed by a key through Dear ImGui's navigation
// (with the ring shown) in this frame, not by the mouse.
bool pressedByNavigation();
// Gives the last item the focus, leaving the ring as it was.
void focusLastItem();
// The control `id` takes the focus with the ring shown, scrolled into view,
// when it is next drawn (within a few frames), as if Tab had reached it.
void focusWhenDrawn(ImGuiID id);
// Takes the focus from every control and hides the ring: the next Tab shows
// the ring on the first control.
void dropFocus();
// Escape or the gamepad's B was pressed this frame.
bool backPressed();

// Finds, at the end of a frame, a focus whose control is gone (it was not
// drawn this frame): begin() at the start of the frame's controls, lost() at
// their end.
class FocusWatch {
public:
    void begin();
    // True when the focus held at begin() belongs to no control drawn since,
    // and nothing moved it meanwhile.
    bool lost() const;

private:
    ImGuiID focusedAtBegin_ = 0;
};

}  // namespace ondrel
