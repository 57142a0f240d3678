// The window in points: pointer positions come in pixels and reach ImGui divided by the
// monitor's content scale, once each, including those ImGui keeps for a later frame.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <limits>

#include "src/platform/gui/native_runner.h"
#include "tests/support/imgui/headless_imgui.h"

namespace vv {
namespace {

TEST(PointScale, PointerPositionsReachImGuiInPoints) {
  test::HeadlessImGui context(740, 440);  // a 1480 x 880 window at 200 %
  ImGuiIO& io = ImGui::GetIO();
  io.ConfigInputTrickleEventQueue = true;  // as in the window: the second move waits a frame
  platform::PointScale points;
  points.scale = 2.0f;
  const auto frame = [&] {
    points.to_points();
    ImGui::NewFrame();
    points.frame_begun();
    ImGui::Render();
  };
  io.AddMousePosEvent(1000, 600);
  io.AddMouseButtonEvent(ImGuiMouseButton_Left, true);
  io.AddMousePosEvent(1200, 700);
  frame();
  EXPECT_EQ(io.MousePos.x, 500.0f);
  EXPECT_EQ(io.MousePos.y, 300.0f);
  frame();
  EXPECT_EQ(io.MousePos.x, 600.0f) << "the position kept for this frame was divided once";
  EXPECT_EQ(io.MousePos.y, 350.0f);
  io.AddMousePosEvent(-FLT_MAX, -FLT_MAX);  // the pointer left the window
  frame();
  EXPECT_FALSE(ImGui::IsMousePosValid());
}

TEST(PointScale, ContentScalesAreMadeUsable) {
  const struct {
    float reported, used;
  } cases[] = {{1.0f, 1.0f}, {2.0f, 2.0f}, {1.25f, 1.25f}, {0.0f, 1.0f}, {-2.0f, 1.0f},
               {std::numeric_limits<float>::quiet_NaN(), 1.0f}, {std::numeric_limits<float>::infinity(), 1.0f},
               {10.0f, 4.0f}, {0.1f, 0.5f}};
  for (const auto& c : cases) EXPECT_EQ(platform::content_scale_of(c.reported), c.used) << c.reported;
}

}  // namespace
}  // namespace vv
