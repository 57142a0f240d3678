#pragma once
// Hero model extraction: the replay hero's rig (its cache, or an export and a rig bake) and the
// hero's studio source model. Both run their heavy steps as jobs on the blocking pool.
#include <asio/awaitable.hpp>
#include <filesystem>
#include <optional>

#include "src/core/result.h"
#include "src/records/assets.h"
#include "src/replays/models_cache/model_records.h"

namespace vv {

class BlockingPool;

asio::awaitable<Result<AnimatedRig>> extract_replay_hero_model(BlockingPool& pool,
                                                               std::optional<std::filesystem::path> game_dir,
                                                               std::optional<std::filesystem::path> s2v_exe,
                                                               std::filesystem::path data_dir, HeroAsset hero);

// The path of the hero's studio source model (a model.glb under data_dir/studio/heroes).
asio::awaitable<Result<std::filesystem::path>> extract_studio_hero_model(
    BlockingPool& pool, std::optional<std::filesystem::path> game_dir, std::optional<std::filesystem::path> s2v_exe,
    std::filesystem::path data_dir, HeroAsset hero);

}  // namespace vv
