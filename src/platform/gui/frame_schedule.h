#pragma once
// When the window draws a frame. It sleeps until something asks for one: the first two frames,
// each input event (its frame and one more, so layouts that depend on it settle), a repaint
// asked for, a screenshot. ImGui applies fast input a step per frame (a key's press and release,
// the characters after a key change, each go to a frame of their own; a burst typed into a text
// field, its editing keys included, applies in one frame, see typed_text.h) and keeps the rest queued:
// while events are queued, frames follow one another, so every key typed is on screen without
// waiting for the next event.
#include <algorithm>

namespace vv::platform {

class FrameSchedule {
 public:
  // Input arrived, or a frame must settle what changed.
  void want_frames(int n = 2) { due_ = std::max(due_, n); }
  bool frame_due() const { return due_ > 0; }
  // After a frame; `queued_input` is the number of input events ImGui left for later frames.
  void frame_drawn(int queued_input) {
    if (due_ > 0) --due_;
    if (queued_input > 0) want_frames();
  }

 private:
  int due_ = 2;  // the first frame, and one to settle the layout
};

// The input events held for later frames: the current ImGui context's queue and the modifier
// releases that wait for the next frame (typed_text.h).
int queued_input_events();

}  // namespace vv::platform
