#pragma once
// The 3D viewport shared between the UI thread and its paint callbacks: the camera and pose for
// the next paint and the stage waiting to be uploaded, behind one lock.
#include <memory>
#include <mutex>

#include "src/studio/studio_records.h"

namespace vv {

struct StudioCamera {
  float yaw = 16.0f;  // degrees
  float pitch = 3.5f;
  float distance = 2.85f;
  float target_x = 0.0f, target_y = 0.85f, target_z = 0.0f;
  bool operator==(const StudioCamera&) const = default;
};

struct StudioPose {
  float clip_time = 0.0f;  // seconds into the idle clip
  bool operator==(const StudioPose&) const = default;
};

class StudioViewport {
 public:
  // Copies of what the next paint uses.
  StudioCamera camera() const;
  StudioPose pose() const;

  // The stage the next paint uploads; a stage still waiting there is dropped.
  void set_pending_stage(std::unique_ptr<StageChunk> stage);
  // Takes the waiting stage out; empty when none waits.
  std::unique_ptr<StageChunk> take_pending_stage();

 private:
  friend void set_studio_view(StudioViewport&, const StudioCamera&, const StudioPose&);
  mutable std::mutex lock_;
  StudioCamera camera_;
  StudioPose pose_;
  std::unique_ptr<StageChunk> pending_stage_;
};

// Under the viewport's lock, the camera and pose for the next paint.
void set_studio_view(StudioViewport& viewport, const StudioCamera& camera, const StudioPose& pose);

// The paint callback's body: renders the viewport into the callback's rectangle. Left for the
// studio rig; it draws nothing yet.
struct StudioPaintInfo {
  float x = 0, y = 0, width = 0, height = 0;  // the rectangle, in points
  float pixels_per_point = 1.0f;
};
void paint_studio_viewport(StudioViewport& viewport, const StudioPaintInfo& info);

}  // namespace vv
