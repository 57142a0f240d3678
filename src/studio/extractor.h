#pragma once
// Hero model extraction: the replay hero's rig (its cache, or an export and a rig bake) and the
// hero's studio source model. Both run their heavy steps (exports, downloads, rig cache reads
// and bakes) as jobs on the blocking pool; a job that throws fails the call with
// "Extract task panicked: {}", "Replay hero extract task panicked: {}" or "Hero rig bake task
// panicked: {}" (Other). Each failure carries its cause from where it happened: an export's as
// hero_export.h tells it, a download's and a missing source's Other, a rig bake's DamagedFile, a
// folder that cannot be made DiskFull or Other. One call per hero folder runs at a time in the process; a second one waits,
// then looks at the folder again. model.glb, source.txt and the rig cache count only as plain
// regular files; the tool counts as a regular file, links followed.
//
// extract_studio_hero_model keeps {data}/studio/heroes/hero_{id}/model.glb current:
//   1. "Failed creating hero cache dir: {}" when the folder cannot be made;
//   2. a model whose trimmed source.txt is the group's tag and that was made from the game build
//      now (model_file_current) is kept, and so is any model when no tool is given;
//   3. with both the game folder and the tool, the export (hero_export_job.h), the model from
//      the game's own files; its success writes the tag;
//   4. else the download of the hero's select-screen model (hero_model_files.h), tagged
//      "cdn_fallback", where the community data publishes one; only an address inside the asset
//      bucket is fetched;
//   5. when neither gives a model, the model that was there is kept (a failed export or download
//      never loses it); without one, the export's error (also when the download failed after
//      it), the download's when no export ran, or "No hero_select model URL or VMDL available
//      for {name}" when neither could run.
//
// extract_replay_hero_model gives the hero's AnimatedRig:
//   A. the rig cache (rig_cache_path) when it reads with joints and skinned meshes, unless a local
//      export is possible (the tool and the game's pak01_dir.vpk exist) and source.txt of the
//      replay source folder lacks the local tag or the rig is of another game build (such a
//      rig is the answer when the export below fails);
//   B. a source model: the folder's model.glb when no local export is possible or it carries
//      the local tag and is of the game build now; else the replay export (tagged on success), then the studio's model, the
//      folder's model.glb, or the download as above into the folder ("Failed creating replay
//      hero cache dir: {}" when it cannot be made); with none of them, the export's error when
//      it ran (also when the download failed after it);
//   C. the rig bake of that model, which rewrites the rig cache; its answer is the result.
#include <asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "src/core/result.h"
#include "src/records/asset_failure.h"
#include "src/records/assets.h"
#include "src/replays/models_cache/model_records.h"

namespace vv {

class BlockingPool;

inline constexpr std::string_view kReplayHeroSourceTag = "local_vmdl_replay_v2";

// {data}/studio/heroes/hero_{id} and {data}/replays/models/hero_src/hero_{id}.
std::filesystem::path studio_hero_dir(const std::filesystem::path& data_dir, uint32_t hero_id);
std::filesystem::path replay_hero_src_dir(const std::filesystem::path& data_dir, uint32_t hero_id);

asio::awaitable<ResultOf<AnimatedRig, AssetFailure>> extract_replay_hero_model(
    BlockingPool& pool, std::optional<std::filesystem::path> game_dir, std::optional<std::filesystem::path> s2v_exe,
    std::filesystem::path data_dir, HeroAsset hero);

// The path of the hero's studio source model (a model.glb under data_dir/studio/heroes).
asio::awaitable<ResultOf<std::filesystem::path, AssetFailure>> extract_studio_hero_model(
    BlockingPool& pool, std::optional<std::filesystem::path> game_dir, std::optional<std::filesystem::path> s2v_exe,
    std::filesystem::path data_dir, HeroAsset hero);

}  // namespace vv
