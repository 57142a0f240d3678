#pragma once
// An ImGui context for drawing frames without a window, with ImGui's own font. The context
// says its renderer takes texture requests, so glyphs load on demand as in the window; no
// texture is ever uploaded.
#include <imgui.h>

#include <functional>

namespace vv::test {

inline void create_headless_imgui(float width, float height) {
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(width, height);
  io.DeltaTime = 1.0f / 60;
  io.IniFilename = nullptr;
  io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
  io.ConfigInputTrickleEventQueue = false;  // the events of one frame all apply to it
  io.Fonts->AddFontDefault();
}

// The pointer for the next frame: at `pos`, the left button held when `down`.
inline void set_pointer(ImVec2 pos, bool down) {
  ImGuiIO& io = ImGui::GetIO();
  io.AddMousePosEvent(pos.x, pos.y);
  io.AddMouseButtonEvent(ImGuiMouseButton_Left, down);
}

// A headless context for the life of a test.
struct HeadlessImGui {
  HeadlessImGui(float width, float height) { create_headless_imgui(width, height); }
  ~HeadlessImGui() { ImGui::DestroyContext(); }
  HeadlessImGui(const HeadlessImGui&) = delete;
  HeadlessImGui& operator=(const HeadlessImGui&) = delete;
};

// One frame of a borderless, unpadded window filling the display, with the pointer at `pos` and
// the left button held when `down`.
inline void pointer_frame(const std::function<void()>& body, ImVec2 pos, bool down) {
  set_pointer(pos, down);
  ImGui::NewFrame();
  const ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::Begin("frame", nullptr, ImGuiWindowFlags_NoDecoration);
  body();
  ImGui::End();
  ImGui::PopStyleVar();
  ImGui::Render();
}

// Hover, press and release at `pos`; true when `seen` answered true after any of the frames.
inline bool click_frames(const std::function<void()>& body, ImVec2 pos, const std::function<bool()>& seen) {
  bool hit = false;
  for (bool down : {false, true, false}) {
    pointer_frame(body, pos, down);
    hit = hit || seen();
  }
  return hit;
}

}  // namespace vv::test
