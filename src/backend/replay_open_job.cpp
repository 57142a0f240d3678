// The replay view's open job on the backend: the replay parsed into its timeline, with its
// progress, on the AssetEvent channel.
#include "src/backend/replays.h"

#include <memory>
#include <string>
#include <utility>

#include "src/replays/parser/replay_loading.h"

namespace vv {

namespace {

// Keeps a reference to the sender and a plain gui pointer, so it must not outlive either;
// run_open_replay_job holds it on its own stack for the length of the parse.
class ChannelProgress final : public ReplayProgressSink {
 public:
  ChannelProgress(const Sender<AssetEvent>& sender, platform::GuiContext* gui, uint64_t generation)
      : sender_(sender), gui_(gui), generation_(generation) {}
  void report(float fraction, std::string_view text) const override {
    // The text is copied because the view may point at characters that are gone by the time the
    // event is read.
    send_and_repaint(sender_, asset_events::ReplayProgress{generation_, fraction, std::string(text)}, gui_);
  }

 private:
  const Sender<AssetEvent>& sender_;
  platform::GuiContext* gui_;
  uint64_t generation_;
};

}  // namespace

// Progress events come first, then one closing event, ReplayFailed or ReplayLoaded. Each carries
// the generation the caller passed in, which ties it to its open request.
void run_open_replay_job(const Sender<AssetEvent>& sender, platform::GuiContext* gui, uint64_t generation,
                         const std::filesystem::path& dem_path, const std::filesystem::path& data_dir,
                         std::optional<uint64_t> local_steam_id) {
  const ChannelProgress progress(sender, gui, generation);
  auto timeline = open_replay_task(dem_path, data_dir, local_steam_id, progress);
  if (!timeline) {
    send_and_repaint(sender, asset_events::ReplayFailed{generation, std::move(timeline.error())}, gui);
    return;
  }
  auto opened = std::make_unique<OpenedReplay>();
  opened->timeline = std::move(*timeline);
  send_and_repaint(sender, asset_events::ReplayLoaded{generation, std::move(opened)}, gui);
}

}  // namespace vv
