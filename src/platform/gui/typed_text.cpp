#include "src/platform/gui/typed_text.h"

#include <imgui_internal.h>

#include <algorithm>
#include <map>

namespace vv::platform {
namespace {

// stb_textedit's key codes as ImGui's text field defines them (imgui_widgets.cpp).
constexpr int kStbLeft = 0x200000;
constexpr int kStbRight = 0x200001;
constexpr int kStbLineStart = 0x200004;
constexpr int kStbLineEnd = 0x200005;
constexpr int kStbDelete = 0x200008;
constexpr int kStbBackspace = 0x200009;
constexpr int kStbShift = 0x400000;

constexpr ImGuiInputTextFlags kLeftToImGui =
    ImGuiInputTextFlags_ReadOnly | ImGuiInputTextFlags_CallbackCharFilter | ImGuiInputTextFlags_CharsDecimal |
    ImGuiInputTextFlags_CharsHexadecimal | ImGuiInputTextFlags_CharsUppercase | ImGuiInputTextFlags_CharsNoBlank |
    ImGuiInputTextFlags_CharsScientific;

ImGuiKey plain_key(ImGuiKey key) { return (key & ImGuiMod_Mask_) ? ImGui::ConvertSingleModFlagToKey(key) : key; }

bool is_shift(ImGuiKey key) {
  return key == ImGuiKey_LeftShift || key == ImGuiKey_RightShift || key == ImGuiKey_ReservedForModShift;
}

// A key that types a character (Tab moves the focus instead).
bool typing_key(const ImGuiContext& g, ImGuiKey key) {
  return ImGui::IsNamedKey(key) && key != ImGuiKey_Tab && g.KeysMayBeCharInput.TestBit(key);
}

int stb_key(ImGuiKey key) {
  switch (key) {
    case ImGuiKey_LeftArrow: return kStbLeft;
    case ImGuiKey_RightArrow: return kStbRight;
    case ImGuiKey_Home: return kStbLineStart;
    case ImGuiKey_End: return kStbLineEnd;
    case ImGuiKey_Delete: return kStbDelete;
    case ImGuiKey_Backspace: return kStbBackspace;
    default: return 0;
  }
}

// The state of the text field that has the keyboard, when its typing may be applied here. Between
// two frames the last frame's want is pending; once a frame began, ImGui has made it io's.
ImGuiInputTextState* editable_field(ImGuiContext& g) {
  ImGuiInputTextState& s = g.InputTextState;
  const bool wants_text = g.WantTextInputNextFrame == 1 || (g.WantTextInputNextFrame == -1 && g.IO.WantTextInput);
  if (!wants_text || g.ActiveId == 0 || s.ID != g.ActiveId) return nullptr;
  if ((s.Flags & kLeftToImGui) || s.TextA.Size == 0) return nullptr;
  return &s;
}

// A text box asked for the keyboard and has not got it yet: the frame wants text input (a box
// about to open says so through ImGui's IME data) and no text field is active.
bool awaiting_field(const ImGuiContext& g) {
  const bool wants_text = g.WantTextInputNextFrame == 1 || (g.WantTextInputNextFrame == -1 && g.IO.WantTextInput);
  return wants_text && !(g.ActiveId != 0 && g.InputTextState.ID == g.ActiveId);
}

// Typing kept for a box that is opening, for one context at a time.
struct KeptTyping {
  const ImGuiContext* context = nullptr;
  std::vector<TypedStep> steps;
};
KeptTyping& kept_typing(const ImGuiContext& g) {
  static KeptTyping kept;
  if (kept.context != &g) kept = KeptTyping{&g, {}};
  return kept;
}

// The characters a text field takes from typing (as ImGui's own filter without named filters).
bool typed_character_kept(unsigned int c) {
  if (c < 0x20 || c == 0x7F) return false;
  if (c >= 0xE000 && c <= 0xF8FF) return false;  // private use: keys some systems send as characters
  return c <= IM_UNICODE_CODEPOINT_MAX;
}

bool is_modifier(ImGuiKey key) {
  switch (key) {
    case ImGuiKey_ReservedForModCtrl:
    case ImGuiKey_ReservedForModShift:
    case ImGuiKey_ReservedForModAlt:
    case ImGuiKey_ReservedForModSuper:
    case ImGuiKey_LeftCtrl:
    case ImGuiKey_RightCtrl:
    case ImGuiKey_LeftShift:
    case ImGuiKey_RightShift:
    case ImGuiKey_LeftAlt:
    case ImGuiKey_RightAlt:
    case ImGuiKey_LeftSuper:
    case ImGuiKey_RightSuper: return true;
    default: return false;
  }
}

// Where the release of the key pressed at `from` is queued; -1 when it is not.
int release_index(const ImVector<ImGuiInputEvent>& queue, int from) {
  const ImGuiKey key = plain_key(queue[from].Key.Key);
  for (int i = from + 1; i < queue.Size; ++i)
    if (queue[i].Type == ImGuiInputEventType_Key && plain_key(queue[i].Key.Key) == key && !queue[i].Key.Down) return i;
  return -1;
}

// Modifier releases kept out of ImGui's queue for a frame, and how many events ImGui left queued
// when the frame began; for one context at a time.
struct HeldBack {
  const ImGuiContext* context = nullptr;
  int frame = 0;
  std::vector<ImGuiInputEvent> events;
  int left_by_imgui = 0;
};
HeldBack& held_state() {
  static HeldBack state;
  return state;
}
HeldBack& held_back(const ImGuiContext& g) {
  HeldBack& s = held_state();
  if (s.context != &g || g.FrameCount < s.frame) s = HeldBack{&g, g.FrameCount, {}, 0};  // another context
  s.frame = g.FrameCount;
  return s;
}

// The release of `key` comes after position `from` of the queue.
bool released_later(const ImVector<ImGuiInputEvent>& queue, int from, ImGuiKey key) {
  for (int i = from + 1; i < queue.Size; ++i)
    if (queue[i].Type == ImGuiInputEventType_Key && plain_key(queue[i].Key.Key) == key && !queue[i].Key.Down)
      return true;
  return false;
}

}  // namespace

void keep_shortcut_chords() {
  ImGuiContext* g = ImGui::GetCurrentContext();
  if (!g || !g->IO.ConfigInputTrickleEventQueue) return;
  HeldBack& held = held_back(*g);
  ImVector<ImGuiInputEvent>& queue = g->InputEventsQueue;
  // What was held back last frame goes after what ImGui left queued then, before what came since.
  if (!held.events.empty()) {
    std::vector<ImGuiInputEvent> all(queue.begin(), queue.end());
    const auto at = all.begin() + std::min<int>(held.left_by_imgui, queue.Size);
    all.insert(at, held.events.begin(), held.events.end());
    held.events.clear();
    queue.resize(static_cast<int>(all.size()));
    std::copy(all.begin(), all.end(), queue.Data);
  }
  const auto typing = [](const ImGuiInputEvent& e) {
    return e.Type == ImGuiInputEventType_Text ||
           (e.Type == ImGuiInputEventType_Key && e.Key.Down && !is_modifier(plain_key(e.Key.Key)));
  };
  const auto modifier_release = [](const ImGuiInputEvent& e) {
    return e.Type == ImGuiInputEventType_Key && !e.Key.Down && is_modifier(plain_key(e.Key.Key));
  };
  for (int i = 0; i < queue.Size; ++i) {
    if (!typing(queue[i]) || queue[i].Type != ImGuiInputEventType_Key) continue;
    const int up = release_index(queue, i);
    const int end = up < 0 ? queue.Size : up;
    int last = i;  // the last key press or character before the release
    for (int k = i + 1; k < end; ++k)
      if (typing(queue[k])) last = k;
    // The modifier releases after it go to just after the key's release, or wait for the next
    // frame while the key is still down.
    std::vector<ImGuiInputEvent> moved;
    int w = last + 1;
    for (int k = last + 1; k < end; ++k) {
      if (modifier_release(queue[k]))
        moved.push_back(queue[k]);
      else
        queue[w++] = queue[k];
    }
    if (moved.empty()) continue;
    if (up < 0) {
      queue.resize(w);
      held.events = std::move(moved);
      return;
    }
    queue[w++] = queue[up];
    for (const ImGuiInputEvent& e : moved) queue[w++] = e;
  }
}

void typed_frame_begun() {
  ImGuiContext* g = ImGui::GetCurrentContext();
  if (!g) return;
  held_back(*g).left_by_imgui = g->InputEventsQueue.Size;
  repeat_held_edit_keys();
}

int held_back_input_events() {
  const ImGuiContext* g = ImGui::GetCurrentContext();
  if (!g) return 0;
  const int held = held_state().context == g ? static_cast<int>(held_state().events.size()) : 0;
  return held + static_cast<int>(kept_typing(*g).steps.size());
}

std::vector<TypedStep> kept_for_opening_field() {
  const ImGuiContext* g = ImGui::GetCurrentContext();
  return g ? kept_typing(*g).steps : std::vector<TypedStep>{};
}

std::vector<TypedStep> take_typed_steps() {
  ImGuiContext* g = ImGui::GetCurrentContext();
  if (!g || !g->IO.ConfigInputTrickleEventQueue || (!editable_field(*g) && !awaiting_field(*g))) return {};
  if (g->IO.KeyCtrl || g->IO.KeyAlt || g->IO.KeySuper) return {};
  ImVector<ImGuiInputEvent>& queue = g->InputEventsQueue;
  std::vector<TypedStep> steps;
  std::vector<ImGuiInputEvent> moves;
  std::map<ImGuiKey, ImGuiInputEvent> last;  // each key's last event in the run
  bool shift = g->IO.KeyShift;
  int end = 0;
  for (; end < queue.Size; ++end) {
    const ImGuiInputEvent& e = queue[end];
    if (e.Type == ImGuiInputEventType_Text) {
      steps.push_back({e.Text.Char, ImGuiKey_None, false});
      continue;
    }
    if (e.Type == ImGuiInputEventType_MousePos) {
      moves.push_back(e);
      continue;
    }
    if (e.Type != ImGuiInputEventType_Key) break;
    const ImGuiKey key = plain_key(e.Key.Key);
    if (is_shift(key)) {
      if (key == ImGuiKey_ReservedForModShift) shift = e.Key.Down;
    } else if (stb_key(key) != 0 && e.Key.Down) {
      // Shift+Delete cuts, and a key still held when the queue ends repeats: both are ImGui's.
      if ((key == ImGuiKey_Delete && shift) || !released_later(queue, end, key)) break;
      steps.push_back({0, key, shift});
    } else if (stb_key(key) == 0 && !typing_key(*g, key)) {
      break;
    }
    last.insert_or_assign(key, e);
  }
  if (steps.empty()) return {};
  std::vector<ImGuiInputEvent> rest;
  for (const auto& [key, e] : last)
    if (ImGui::GetKeyData(g, key)->Down != e.Key.Down) rest.push_back(e);
  rest.insert(rest.end(), moves.begin(), moves.end());
  rest.insert(rest.end(), queue.begin() + end, queue.end());
  queue.resize(static_cast<int>(rest.size()));
  std::copy(rest.begin(), rest.end(), queue.Data);
  return steps;
}

bool apply_typed_steps(const std::vector<TypedStep>& steps) {
  ImGuiContext* g = ImGui::GetCurrentContext();
  ImGuiInputTextState* field = g ? editable_field(*g) : nullptr;
  if (!field) return false;
  // The text editor reads the field's own buffer, which InputText names only while it runs.
  const char* source = field->TextSrc;
  field->TextSrc = field->TextA.Data;
  for (const TypedStep& step : steps) {
    if (step.character != 0) {
      if (typed_character_kept(step.character)) field->OnCharPressed(step.character);
    } else if (const int k = stb_key(step.key)) {
      field->OnKeyPressed(k | (step.shift ? kStbShift : 0));
    }
  }
  field->TextSrc = source;
  return true;
}

void merge_typed_text() {
  keep_shortcut_chords();
  std::vector<TypedStep> steps = take_typed_steps();
  ImGuiContext* g = ImGui::GetCurrentContext();
  if (!g) return;
  KeptTyping& kept = kept_typing(*g);
  if (editable_field(*g)) {
    // The box that was opening has the keyboard: what was typed meanwhile goes first.
    steps.insert(steps.begin(), kept.steps.begin(), kept.steps.end());
    kept.steps.clear();
    if (!steps.empty()) apply_typed_steps(steps);
  } else if (awaiting_field(*g)) {
    kept.steps.insert(kept.steps.end(), steps.begin(), steps.end());
  } else {
    kept.steps.clear();  // no box is opening any more
  }
}

void repeat_held_edit_keys() {
  ImGuiContext* g = ImGui::GetCurrentContext();
  ImGuiInputTextState* field = g ? editable_field(*g) : nullptr;
  if (!field || g->IO.KeyCtrl || g->IO.KeyAlt || g->IO.KeySuper) return;
  std::vector<TypedStep> steps;
  for (ImGuiKey key : {ImGuiKey_Backspace, ImGuiKey_Delete, ImGuiKey_LeftArrow, ImGuiKey_RightArrow}) {
    if (key == ImGuiKey_Delete && g->IO.KeyShift) continue;
    const int due = ImGui::GetKeyPressedAmount(key, g->IO.KeyRepeatDelay, g->IO.KeyRepeatRate);
    for (int i = 1; i < due; ++i) steps.push_back({0, key, g->IO.KeyShift});
  }
  if (!steps.empty()) apply_typed_steps(steps);
}

}  // namespace vv::platform
