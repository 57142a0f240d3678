#pragma once
// A quick click is a click where it lands. When the pointer moves and a button changes between
// two frames (the pointer lands and clicks at once), ImGui would apply both in one frame: what
// was under the pointer in the last frame takes the press (the hideout's camera behind the hero
// chip starts a drag, a view behind a card gets the click), because hover follows the items of
// the frame before. So the button change, and everything queued after it, waits for the next
// frame: the frame in between sees the pointer where it landed and lets what is there claim the
// hover, and the press goes to it. (ImGui itself does so for touch screens only.)
#include <imgui.h>

namespace vv::platform {

// The position in `events` (one frame's queue, in order) from which events wait for the next
// frame: the first mouse button event that comes after a pointer move away from `pointer` (the
// position the last frame had); `count` when there is none.
int quick_click_cut(const ImGuiInputEvent* events, int count, ImVec2 pointer);

// Just before ImGui::NewFrame: takes the events from the cut out of the current context's queue.
void hold_quick_click();
// Just after ImGui::NewFrame: puts them back after what ImGui left queued, for the next frame.
void release_quick_click();

}  // namespace vv::platform
