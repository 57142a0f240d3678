#include "src/ui/components/studio_paint.h"

#include <memory>
#include <vector>

#include "src/render/studio_render.h"

namespace vv::ui {
namespace {

struct PaintHold {
  StudioViewportHandle viewport;
  ScreenRect rect;
};

// The holds of the frame being built; those of the previous frame go once its draw data has
// been rendered, which happens before the next frame starts.
struct FrameHolds {
  int frame = -1;
  std::vector<std::unique_ptr<PaintHold>> holds;
};
FrameHolds& frame_holds() {
  static FrameHolds h;
  return h;
}

void paint(const ImDrawList*, const ImDrawCmd* cmd) {
  const PaintHold& hold = *static_cast<const PaintHold*>(cmd->UserCallbackData);
  const ImDrawData* data = ImGui::GetDrawData();
  if (!data || !hold.viewport) return;
  const ImVec4& c = cmd->ClipRect;
  paint_studio_viewport(*hold.viewport,
                        make_paint_info(hold.rect, ScreenRect{c.x, c.y, c.z, c.w}, {data->DisplayPos.x, data->DisplayPos.y},
                                        {data->DisplaySize.x, data->DisplaySize.y}, data->FramebufferScale.x));
}

}  // namespace

void studio_paint_callback(ImDrawList* draw_list, ImVec2 min, ImVec2 max, const StudioViewportHandle& viewport) {
  if (!draw_list || !viewport) return;
  FrameHolds& h = frame_holds();
  if (h.frame != ImGui::GetFrameCount()) {
    h.holds.clear();
    h.frame = ImGui::GetFrameCount();
  }
  h.holds.push_back(std::make_unique<PaintHold>(PaintHold{viewport, ScreenRect{min.x, min.y, max.x, max.y}}));
  draw_list->AddCallback(paint, h.holds.back().get());
  draw_list->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
}

}  // namespace vv::ui
