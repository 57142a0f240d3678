#pragma once
// The command the Info tab sends: the one LoadHeroInfo of the run.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>

#include "src/protocol/channel.h"
#include "src/protocol/commands.h"
#include "src/records/assets.h"
#include "src/ui/info/info_state.h"

namespace vv {

// LoadHeroInfo with the game folder, the tool and the catalog's heroes, unless sent already in
// this run; `now` is kept as the time it went out.
void send_hero_info_request(InfoState& info, std::chrono::steady_clock::time_point now,
                            const std::optional<std::filesystem::path>& game_dir,
                            const std::optional<std::filesystem::path>& s2v_cli,
                            const std::map<uint32_t, HeroAsset>& hero_assets, const Sender<BackendCommand>& commands);

}  // namespace vv
