#pragma once
// What the features share, handed to each feature's result handlers by the window: the command
// channel, the status line, the texture cache and the asset catalog (FeaturePorts), and what a
// handler asks of the window after it (FollowUps).
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "src/platform/gui_context.h"
#include "src/protocol/channel.h"
#include "src/records/assets.h"
#include "src/ui/components/status_line.h"

namespace vv {

struct BackendCommand;  // src/protocol/commands.h

// The community API's heroes, ranks and items; `catalog_answered` once the backend has answered
// (with the catalog or an error). The heroes and items matches named that the lists lack while
// the backend asks those lists again for them: their boxes say the list is being updated.
struct AssetCatalog {
  std::map<uint32_t, HeroAsset> hero_assets;
  std::map<uint32_t, RankAsset> rank_assets;
  std::map<uint32_t, ItemAsset> item_assets;
  bool catalog_answered = false;
  std::set<uint32_t> heroes_updating;
  std::set<uint32_t> items_updating;
  // A hero the hero list lacks while it is asked again for it.
  bool hero_updating(uint32_t hero_id) const {
    return heroes_updating.contains(hero_id) && !hero_assets.contains(hero_id);
  }
};

// A picture asked for by address: the address, its failures in a row, and when it is asked
// again after one (set by the first retry step after the failure; the far past: at once).
struct ImageRetry {
  std::string url;
  uint32_t failures = 0;
  std::optional<std::chrono::steady_clock::time_point> due;
  // The last failure was the host's (it did not answer), not this picture's own answer.
  bool host_failed = true;
};

// Key -> GUI texture, keys asked for and keys that failed, and the retry schedule of the keys
// asked for by address (texture_requests.h).
struct TextureCache {
  std::unordered_map<std::string, platform::TextureHandle> textures;
  std::set<std::string> pending_images;
  std::set<std::string> failed_images;
  std::map<std::string, ImageRetry> image_retries;
};

struct FeaturePorts {
  const Sender<BackendCommand>& commands;
  StatusLine& status;
  TextureCache& images;
  const AssetCatalog& catalog;
};

// What the window does after a feature's result: asks for the pictures the views may now draw,
// writes settings.json, starts the hideout scene when its stage is idle, asks for the Info data
// and the hideout scene again once the asset caches are gone.
struct FollowUps {
  bool request_images = false;
  bool save_settings = false;
  bool start_hideout_scene = false;
  bool reload_asset_views = false;

  // Builds: the hero the hideout follows, and the pictures to download (key, address).
  std::optional<uint32_t> select_hero{};
  std::vector<std::pair<std::string, std::string>> image_downloads{};

  // History and catalog: the replay library scanned again, the hideout scene asked for whatever
  // its stage's state (a newly chosen hero), the automated run's match hook, the catalog's hooks
  // (hero, match, lookup), and the live match view rebuilt.
  bool scan_replay_library = false;
  bool load_hideout_scene = false;
  bool run_match_hook = false;
  bool run_catalog_hooks = false;
  bool bump_live_revision = false;

  // Live match, lookup and replays (run before the pictures are asked for):
  // the match details on disk are indexed again and the history rows move;
  bool reindex_match_details = false;
  // the replay library is scanned again and the history rows move;
  bool rescan_replay_library = false;
  // the open replay's map and models are asked for (after the rescan);
  bool request_replay_assets = false;
  // the pictures that failed are forgotten, to be asked for again.
  bool retry_failed_images = false;
};

template <class E, class... Events>
inline constexpr bool is_one_of_v = (std::is_same_v<E, Events> || ...);

}  // namespace vv
