#pragma once
// An ImGui context for drawing frames without a window, with ImGui's own font.
#include <imgui.h>

#include <functional>

namespace vv::test {

inline void create_headless_imgui(float width, float height) {
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(width, height);
  io.DeltaTime = 1.0f / 60;
  io.IniFilename = nullptr;
  unsigned char* pixels;
  int w, h;
  io.Fonts->AddFontDefault();
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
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
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = pos;
  io.MouseDown[0] = down;
  ImGui::NewFrame();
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
