#pragma once
// What the replays handlers borrow from the window besides the replays state: the status line,
// the data folder, the clock, the history rows' revision and the texture cache.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "src/core/image_decode.h"
#include "src/core/result.h"
#include "src/platform/gui_context.h"
#include "src/platform/clock.h"
#include "src/ui/components/status_line.h"

namespace vv {

struct ReplaysWindow {
  StatusLine& status;
  const std::filesystem::path& data_dir;
  const platform::Clock& clock;
  // Moved whenever the replays change what the history rows show.
  uint64_t& history_revision;
  // Puts a decoded picture into the texture cache, at most max_side pixels a side.
  std::function<void(DecodedImage image, uint32_t max_side)> store_image{};
  // Writes a picture file in the format its name says, making its folder.
  std::function<Status(const std::filesystem::path& path, const platform::RgbaImage& image)> write_image{};
  // Whether the texture cache holds a key.
  std::function<bool(const std::string& key)> has_texture{};
  // An automated screenshot run: no bookmark is written and no thumbnail cut.
  bool automated = false;
  // The QA demo annotations are shown: they are neither saved nor replaced.
  bool demo_annotations = false;
  // The replays tab is the one drawn.
  bool replays_tab_shown = false;
};

}  // namespace vv
