#pragma once
// Typing at any frame rate. ImGui hands queued input to frames a step at a time: a key pressed
// and released again, and the characters after a key change, each take a frame of their own,
// and a text field applies at most one editing key a frame. A burst typed between two slow
// frames would show one character (or one Backspace) a frame.
//
// While a text field has the keyboard, the queue's leading run of typing is taken out of
// ImGui's queue before the frame and applied to that field at once, in the order it was typed:
// characters, and presses of Backspace, Delete, Left, Right, Home and End (with Shift held or
// not). What ends the run keeps its place for ImGui: a mouse button or wheel, Enter, Escape, Tab,
// Up and Down, Shift+Delete, a key held at the end of the queue, Ctrl, Alt or Super (and with
// one of those held nothing is taken, keeping shortcuts as they are). Pointer moves inside the
// run go on to ImGui after it. The keys of the run end in the state they were left in. A field
// that filters its characters (named filters, a character callback) or is read-only is left to
// ImGui. Shortcuts keep their chords (keep_shortcut_chords). After the frame began, an editing
// key held down gets every repeat that fell due in that frame, not only the first.
//
// A text box that is opening (it asked for the keyboard and has not got it yet, a frame or more
// while a popup appears and its focus request resolves) says so by setting ImGui's IME data
// `WantTextInput` in the frame (ui::ask_field_focus does): the typing that comes meanwhile is
// taken out of the queue the same way and kept, and goes to the first field that has the
// keyboard, before what is typed after it. Once no box is opening and none has the keyboard,
// what was kept is dropped. Without this the keys typed while a box opens were lost ("abc/def"
// typed into a folder box that had just appeared became "c/def").
#include <imgui.h>

#include <vector>

namespace vv::platform {

// One step of a typing run: a character, or an editing key pressed (Shift held or not).
struct TypedStep {
  unsigned int character = 0;  // 0: a key
  ImGuiKey key = ImGuiKey_None;
  bool shift = false;
  bool operator==(const TypedStep&) const = default;
};

// The typing run at the head of the current context's input queue, taken out of it (the keys'
// final states queued in its place); empty when no text field we may edit has the keyboard.
std::vector<TypedStep> take_typed_steps();

// Applies the steps to the text field that has the keyboard, in order; false when none has it.
bool apply_typed_steps(const std::vector<TypedStep>& steps);

// A key released after the modifier it was pressed with is still a chord: ImGui would see the
// key pressed and the modifier released in one frame, and no shortcut. The modifier's release
// goes to just after the key's (unless another key or character came between them); while the
// key's release is not queued yet, it waits for the next frame.
void keep_shortcut_chords();

// All three, just before ImGui::NewFrame, and the typing kept for an opening box handed over.
void merge_typed_text();

// Just after ImGui::NewFrame: notes what ImGui left queued (held-back releases go after it),
// then repeat_held_edit_keys.
void typed_frame_begun();
// The repeats of an editing key held down that fell due in this frame beyond the one the field
// applies itself.
void repeat_held_edit_keys();
// Modifier releases waiting for the next frame and typing kept for a box that is opening; they
// need frames as queued events do.
int held_back_input_events();
// The typing kept for a box that is opening, in the order typed.
std::vector<TypedStep> kept_for_opening_field();

}  // namespace vv::platform
