#pragma once
// Typing at any frame rate. ImGui hands queued input to frames a step at a time, and a key
// pressed and released again counts as a step of its own, so a burst typed between two frames
// would show one character a frame. While a text field has the keyboard, the queue's leading run
// of typed characters, their character keys and Shift is rewritten before the frame: the
// characters first, in order, then each key's net change, so the whole run applies in one frame.
// Any other event (a mouse event, Enter, Backspace, an arrow, Tab, Ctrl) ends the run and keeps
// its place; with Ctrl, Alt or Super held nothing is rewritten, keeping shortcuts as they are.
namespace vv::platform {

// Rewrites the current ImGui context's input queue; call just before ImGui::NewFrame.
void merge_typed_text();

}  // namespace vv::platform
