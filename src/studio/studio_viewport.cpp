#include "src/studio/studio_viewport.h"

#include <utility>

#include "src/core/not_built.h"

namespace vv {

StudioCamera StudioViewport::camera() const {
  std::lock_guard g(lock_);
  return camera_;
}

StudioPose StudioViewport::pose() const {
  std::lock_guard g(lock_);
  return pose_;
}

void StudioViewport::set_pending_stage(std::unique_ptr<StageChunk> stage) {
  std::unique_ptr<StageChunk> dropped;
  std::lock_guard g(lock_);
  dropped = std::exchange(pending_stage_, std::move(stage));
}

std::unique_ptr<StageChunk> StudioViewport::take_pending_stage() {
  std::lock_guard g(lock_);
  return std::move(pending_stage_);
}

void set_studio_view(StudioViewport& viewport, const StudioCamera& camera, const StudioPose& pose) {
  std::lock_guard g(viewport.lock_);
  viewport.camera_ = camera;
  viewport.pose_ = pose;
}

void paint_studio_viewport(StudioViewport&, const StudioPaintInfo&) { report_not_built("paint_studio_viewport"); }

}  // namespace vv
