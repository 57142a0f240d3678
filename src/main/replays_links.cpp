#include "src/main/replays_links.h"

#include <utility>

#include "src/main/qa_hooks.h"
#include "src/main/texture_cache.h"
#include "src/ui/replays/replay_upkeep.h"

namespace vv {

ReplaysWindow replays_window(AppState& state, platform::GuiContext* gui) {
  ReplaysWindow w{state.status_message, state.data_dir, *state.clock, state.history_revision};
  if (gui)
    w.store_image = [&state, gui](DecodedImage image, uint32_t max_side) {
      store_decoded_image(state, *gui, std::move(image), max_side);
    };
  w.write_image = [](const std::filesystem::path& path, const platform::RgbaImage& image) {
    return write_screenshot(path, image);
  };
  w.has_texture = [&state](const std::string& key) { return state.textures.contains(key); };
  w.automated = state.qa_screenshot_path.has_value();
  w.demo_annotations = state.demo_annotations;
  w.replays_tab_shown = state.active_view == kViewReplays;
  return w;
}

void save_replay_bookmarks(AppState& state) {
  ReplaysWindow window = replays_window(state, nullptr);
  save_replay_bookmarks(state.replays, window);
}

void run_replay_upkeep(AppState& state, platform::GuiContext& gui) {
  ReplaysWindow window = replays_window(state, &gui);
  run_replay_upkeep(state.replays, window, gui);
}

}  // namespace vv
