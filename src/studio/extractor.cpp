/*
 * Supplies a hero's model in two forms: a baked animated rig for replays and the path of a model
 * file for the studio. Both coroutines lock the hero's folder, drop a damaged model, look at what
 * is cached, and then turn to an export from the game install or a download. The long steps run on
 * the blocking pool, while short file checks run in the coroutine itself. A tag beside the model
 * tells where it came from and, together with the game build, decides whether it is still current.
 * An export that reports failure does not end the search: its error is returned only when the
 * other sources give nothing.
 */
#include "src/studio/extractor.h"

#include <fmt/format.h>

#include <system_error>
#include <utility>

#include "src/core/io_error.h"
#include "src/core/text.h"
#include "src/replays/models_cache/hero_export.h"
#include "src/replays/models_cache/model_bake_tasks.h"
#include "src/replays/models_cache/model_kinds.h"
#include "src/replays/models_cache/rig_cache_file.h"
#include "src/replays/vpk_assets/asset_cache.h"
#include "src/replays/vpk_assets/game_build.h"
#include "src/runtime/async_locks.h"
#include "src/runtime/runtime.h"
#include "src/studio/hero_export_job.h"
#include "src/studio/hero_groups.h"
#include "src/studio/hero_model_files.h"
#include "src/studio/tool_locations.h"

namespace vv {
namespace fs = std::filesystem;

namespace {

// One extraction per hero folder at a time, process-wide: a second one waits and then makes
// its own cache check.
KeyedAsyncMutex& hero_folders_in_flight() {
  static KeyedAsyncMutex folders;
  return folders;
}

// Makes different spellings of one folder share a lock: a/../b and b give the same key. Links are
// not resolved, and if the absolute path can't be had, the path as given is normalised instead.
std::string folder_key(const fs::path& dir) {
  std::error_code ec;
  const fs::path abs = fs::absolute(dir, ec);
  return (ec ? dir : abs).lexically_normal().string();
}

// A tool path counts when it names a regular file, links followed.
bool tool_file_exists(const std::optional<fs::path>& path) {
  // With an error code the check does not throw; a path that can't be examined counts as no tool.
  std::error_code ec;
  return path && fs::is_regular_file(*path, ec);
}

std::string no_source_text(const HeroAsset& hero) {
  return fmt::format("No hero_select model URL or VMDL available for {}", hero.name);
}

// Returns only the error side, so the same helper serves both extractions although their success
// types differ.
std::unexpected<AssetFailure> failed(AssetFailureCause cause, std::string text) {
  return std::unexpected(AssetFailure{cause, std::move(text)});
}

// A hero folder that could not be made: the disk's room, or why not.
std::unexpected<AssetFailure> folder_failure(std::string_view what, const std::error_code& ec) {
  return failed(is_disk_full_error(ec.value()) ? AssetFailureCause::DiskFull : AssetFailureCause::Other,
                fmt::format("Failed creating {}: {}", what, io_error_to_string(ec)));
}

// The hero's select-screen address when it may be fetched (inside the asset bucket).
std::optional<std::string> hero_download_url(const HeroAsset& hero) {
  // hero_select_asset_url serves only as a test here; the address handed back is the one stored in
  // the hero's models.
  const auto url = hero.models.find("hero_select");
  if (url == hero.models.end() || !hero_select_asset_url(hero, std::nullopt)) return std::nullopt;
  return url->second;
}

// The blocking steps of the two extractions. Not coroutines: each job travels inside the pool's
// initiation, never in a coroutine frame.
auto read_rig_on_pool(BlockingPool& pool, fs::path rig_path) {
  return run_on_pool(pool, [rig_path = std::move(rig_path)] { return read_rig_cache(rig_path); });
}

auto replay_export_on_pool(BlockingPool& pool, fs::path dir, fs::path game, HeroAsset hero, fs::path tool,
                           fs::path model, fs::path data_dir) {
  // The job owns all its arguments, so it does not depend on the caller's variables. It is mutable
  // because captures are const otherwise, and std::move could not move out of them.
  return run_on_pool(pool, [dir = std::move(dir), game = std::move(game), hero = std::move(hero), tool = std::move(tool),
                            model = std::move(model), data_dir = std::move(data_dir)]() mutable {
    return run_replay_hero_export_job(std::move(dir), std::move(game), std::move(hero), std::move(tool),
                                      std::string(kReplayHeroAnimationList), std::move(model), std::move(data_dir));
  });
}

auto replay_fetch_on_pool(BlockingPool& pool, std::string url, fs::path dir, fs::path model, fs::path source_txt) {
  return run_on_pool(pool, [url = std::move(url), dir = std::move(dir), model = std::move(model),
                            source_txt = std::move(source_txt)]() -> Status {
    auto body = download_hero_glb(url);
    if (!body) return fail(body.error());
    // The replay extraction does not create its folder beforehand, so it is made here, after the
    // download has succeeded and before the save needs it.
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fail(fmt::format("Failed creating replay hero cache dir: {}", io_error_to_string(ec)));
    return save_downloaded_hero(model, source_txt, *body);
  });
}

auto rig_bake_on_pool(BlockingPool& pool, fs::path glb, std::string name, fs::path rig_path, uint32_t id) {
  return run_on_pool(pool, [glb = std::move(glb), name = std::move(name), rig_path = std::move(rig_path), id]() mutable {
    return run_hero_rig_bake_job(std::move(glb), std::move(name), std::move(rig_path), id);
  });
}

auto studio_export_on_pool(BlockingPool& pool, fs::path game, HeroAsset hero, fs::path tool, fs::path dir,
                           std::string list, fs::path model, fs::path data_dir) {
  return run_on_pool(pool, [game = std::move(game), hero = std::move(hero), tool = std::move(tool), dir = std::move(dir),
                            list = std::move(list), model = std::move(model), data_dir = std::move(data_dir)]() mutable {
    return run_s2v_gltf_export_job(std::move(game), std::move(hero), std::move(tool), std::move(dir), std::move(list),
                                   std::move(model), std::move(data_dir));
  });
}

// Creates no folder: extract_studio_hero_model has already made it before this job is started.
auto studio_fetch_on_pool(BlockingPool& pool, std::string url, fs::path model, fs::path source_txt) {
  return run_on_pool(pool, [url = std::move(url), model = std::move(model), source_txt = std::move(source_txt)]() -> Status {
    auto body = download_hero_glb(url);
    if (!body) return fail(body.error());
    return save_downloaded_hero(model, source_txt, *body);
  });
}

}  // namespace

fs::path studio_hero_dir(const fs::path& data_dir, uint32_t hero_id) {
  return data_dir / "studio" / "heroes" / fmt::format("hero_{}", hero_id);
}

// Kept apart from the studio's folder, so the two extractions use different lock keys and don't
// wait for each other, even for the same hero.
fs::path replay_hero_src_dir(const fs::path& data_dir, uint32_t hero_id) {
  return models_dir(data_dir) / "hero_src" / fmt::format("hero_{}", hero_id);
}

// Tries the rig cache, then picks a model file and bakes a rig from it. The arguments are taken by
// value so that they live in the coroutine frame across each wait; the pool is a reference and
// must outlive the call.
asio::awaitable<ResultOf<AnimatedRig, AssetFailure>> extract_replay_hero_model(BlockingPool& pool, std::optional<fs::path> game_dir,
                                                               std::optional<fs::path> s2v_exe, fs::path data_dir,
                                                               HeroAsset hero) {
  const fs::path rig_path = rig_cache_path(data_dir, hero.id);
  const fs::path dir = replay_hero_src_dir(data_dir, hero.id);
  const fs::path model = dir / kHeroModelFile;
  const fs::path source_txt = dir / kHeroSourceFile;
  const fs::path studio_model = studio_hero_dir(data_dir, hero.id) / kHeroModelFile;
  // Held in a local until the coroutine ends, so the cache check, the export or download and the
  // bake all happen under one lock.
  auto in_flight = co_await hero_folders_in_flight().lock(folder_key(dir));
  (void)drop_damaged_cache_file(model);  // then made again like a missing one

  // Decides how strict the cache checks below are: when no export can be made, whatever is cached
  // is good enough.
  const bool export_possible = tool_file_exists(s2v_exe) && deadlock_pak_exists(game_dir);

  const bool local = read_hero_source_tag(source_txt) == kReplayHeroSourceTag;
  // The rig cache, unless a local export has become possible for a rig that came from elsewhere
  // or from another game build; such a rig serves while no new one can be made.
  std::optional<AnimatedRig> stale_rig;
  if (is_plain_regular_file(rig_path)) {
    // The outer result tells whether the pool job ran, the inner one whether the file could be
    // read. Either failure, or a rig without joints or meshes, counts as no cache and leads to a
    // new bake.
    Result<Result<AnimatedRig>> cached = co_await read_rig_on_pool(pool, rig_path);
    if (cached && *cached && !(*cached)->joints.empty() && !(*cached)->meshes.empty()) {
      if (!export_possible || (local && model_file_current(rig_path, game_dir, s2v_exe))) co_return std::move(**cached);
      // Reached only when an export is possible and the rig is out of date. A rig from another
      // source is not kept here; after a failed export the model files below are tried instead.
      if (local) stale_rig = std::move(**cached);
    }
  }

  std::optional<fs::path> source;
  std::optional<AssetFailure> export_error;  // said when no other source is left
  // Without the export tool or the game's archive a model passes whatever its tag. Otherwise it
  // must carry the local export's tag and belong to the present build, or it is exported anew.
  if (is_plain_regular_file(model) &&
      (!export_possible || (local && model_file_of_build(model, model_build(game_dir, s2v_exe)))))
    source = model;

  if (!source && export_possible) {
    Result<ExportStatus> exported = co_await replay_export_on_pool(pool, dir, *game_dir, hero, *s2v_exe, model, data_dir);
    // A job that did not run to its end stops the whole extraction, unlike an export that ran and
    // reported failure, which goes on to the fallbacks.
    if (!exported)
      co_return failed(AssetFailureCause::Other, fmt::format("Replay hero extract task panicked: {}", exported.error()));
    if (*exported) {
      // Without this tag the next call would not take the model or its rig as local and would
      // export again.
      write_hero_source_tag(source_txt, kReplayHeroSourceTag);
      source = model;
    } else {
      export_error = exported->error();
      // An outdated rig of the local export is returned as it is, with no bake or download.
      if (stale_rig) co_return std::move(*stale_rig);
    }
  }

  // The studio's model goes before the replay folder's old one. That old one matters only after a
  // failed export, since without an export the check above has already accepted it.
  if (!source && is_plain_regular_file(studio_model)) source = studio_model;
  if (!source && is_plain_regular_file(model)) source = model;
  // The download is the last resort, made only when neither folder holds a model file.
  if (!source) {
    const auto url = hero_download_url(hero);
    if (!url) {
      if (export_error) co_return std::unexpected(std::move(*export_error));
      co_return failed(AssetFailureCause::Other, no_source_text(hero));
    }
    Result<Status> saved = co_await replay_fetch_on_pool(pool, *url, dir, model, source_txt);
    if (!saved)
      co_return failed(AssetFailureCause::Other, fmt::format("Replay hero extract task panicked: {}", saved.error()));
    // The export's failure is the cause; the download was only its fallback.
    if (!*saved) {
      if (export_error) co_return std::unexpected(std::move(*export_error));
      co_return failed(AssetFailureCause::Other, std::move(saved->error()));
    }
    source = model;
  }

  // The bake starts from whichever model was chosen above, so a rig can come from the studio's
  // file while the replay folder stays without a model.
  Result<Result<AnimatedRig>> baked = co_await rig_bake_on_pool(pool, *source, hero.name, rig_path, hero.id);
  if (!baked) co_return failed(AssetFailureCause::Other, fmt::format("Hero rig bake task panicked: {}", baked.error()));
  // The model there does not make a rig.
  if (!*baked) co_return failed(AssetFailureCause::DamagedFile, std::move(baked->error()));
  co_return std::move(**baked);
}

// Returns the path of a model file and bakes nothing. The file lies in the studio folder whichever
// source it came from.
asio::awaitable<ResultOf<fs::path, AssetFailure>> extract_studio_hero_model(BlockingPool& pool, std::optional<fs::path> game_dir,
                                                            std::optional<fs::path> s2v_exe, fs::path data_dir,
                                                            HeroAsset hero) {
  const StudioHeroSource wanted = studio_hero_source(hero);
  const fs::path dir = studio_hero_dir(data_dir, hero.id);
  const fs::path model = dir / kHeroModelFile;
  const fs::path source_txt = dir / kHeroSourceFile;
  auto in_flight = co_await hero_folders_in_flight().lock(folder_key(dir));
  (void)drop_damaged_cache_file(model);  // then made again like a missing one

  std::error_code ec;
  // Made before the cache check, so both the export and the download can rely on the folder. An
  // existing folder is no error.
  fs::create_directories(dir, ec);
  if (ec) co_return folder_failure("hero cache dir", ec);

  if (is_plain_regular_file(model)) {
    // A model of another game build is exported again when it can be; it stays until then.
    if (read_hero_source_tag(source_txt) == wanted.tag && model_file_of_build(model, model_build(game_dir, s2v_exe)))
      co_return model;
    // Without an export tool an existing model is returned whatever its tag or build, and no
    // download is tried to replace it.
    if (!s2v_exe) co_return model;
  }

  std::optional<AssetFailure> export_error;
  if (game_dir && s2v_exe) {
    Result<ExportStatus> exported = co_await studio_export_on_pool(pool, *game_dir, hero, *s2v_exe, dir,
                                                                   std::string(wanted.animation_list), model, data_dir);
    // Ends the call even when an older model exists; only a failure reported by the export itself
    // goes on to the download.
    if (!exported) co_return failed(AssetFailureCause::Other, fmt::format("Extract task panicked: {}", exported.error()));
    if (*exported) {
      // Records which source the model now holds. If the former tag differed, leaving it would
      // make the next call export again.
      write_hero_source_tag(source_txt, wanted.tag);
      co_return model;
    }
    export_error = exported->error();
  }

  // A failed export or download keeps the last good model (its tag stays, so the next call tries again).
  const bool kept = is_plain_regular_file(model);
  // Tried even when an older model is kept. For example, an outdated model whose export fails is
  // downloaded anew; if that fails too, the old file is returned.
  const auto url = hero_download_url(hero);
  if (!url) {
    if (kept) co_return model;
    if (export_error) co_return std::unexpected(std::move(*export_error));
    co_return failed(AssetFailureCause::Other, no_source_text(hero));
  }
  Result<Status> saved = co_await studio_fetch_on_pool(pool, *url, model, source_txt);
  if (!saved) co_return failed(AssetFailureCause::Other, fmt::format("Extract task panicked: {}", saved.error()));
  if (!*saved) {
    // A kept model outranks both errors, so the caller sees success with the older file. Without
    // one, the export's error goes before the download's.
    if (kept) co_return model;
    if (export_error) co_return std::unexpected(std::move(*export_error));
    co_return failed(AssetFailureCause::Other, std::move(saved->error()));
  }
  co_return model;
}

}  // namespace vv
