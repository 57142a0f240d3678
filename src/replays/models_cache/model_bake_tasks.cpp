/*
 * Decides whether a model can be served from disk, must be exported again or has to fall back, and
 * sends the slow exports and conversions to the blocking pool. For an NPC, control runs from cache
 * file to source model to export to bake, and a readable cache of another build is held back as a
 * substitute along the way. Other kinds use only the step that brings their source up to date.
 * Checks against the game build decide at each stage whether a file will do.
 */
#include "src/replays/models_cache/model_bake_tasks.h"

#include <fmt/format.h>

#include <system_error>

#include "src/core/atomic_file.h"
#include "src/core/text.h"
#include "src/replays/models_cache/model_bake_jobs.h"
#include "src/replays/models_cache/model_cache_file.h"
#include "src/replays/models_cache/model_export.h"
#include "src/replays/models_cache/placeholders.h"
#include "src/replays/vpk_assets/asset_cache.h"
#include "src/replays/vpk_assets/game_build.h"

namespace vv {
namespace fs = std::filesystem;

namespace {

constexpr uint64_t kMaxMarkerBytes = 64 * 1024;

// The error_code overload turns a failed lookup into false instead of an exception. What kind of
// entry the path names is not looked at, so a directory passes as well as a file.
bool metadata_readable(const fs::path& path) {
  std::error_code ec;
  (void)fs::status(path, ec);
  return !ec;
}

// The ".vmdl_src" marker names the first candidate (the empty text when there is none).
bool marker_names_first(const fs::path& src_dir, const std::vector<std::string>& candidates) {
  auto marker = read_file_bytes(src_dir / kSourceMarkerFile, kMaxMarkerBytes);
  // The trimmed text is a view into the marker's bytes, so the marker has to stay alive until the
  // comparison below.
  const std::string_view text = marker ? trim_white_space(*marker) : std::string_view{};
  return text == (candidates.empty() ? std::string_view{} : std::string_view(candidates.front()));
}

// Moves the stale model out, so it may be called only once, as the last step before returning. The
// alternative is an argument and is therefore built even when the stale model wins.
Result<CachedModel> or_stale(std::optional<CachedModel>& stale, Result<CachedModel> otherwise) {
  if (stale) return std::move(*stale);
  return otherwise;
}

// Not coroutines: each job travels inside the pool's initiation, never in a coroutine frame.
auto model_export_on_pool(BlockingPool& pool, ModelExportPaths paths, std::vector<std::string> candidates) {
  // The lambda is mutable so that the captured paths and candidates can be moved on into the job;
  // in a const lambda they would be copied.
  return run_on_pool(pool, [paths = std::move(paths), candidates = std::move(candidates)]() mutable {
    return model_export_job(std::move(paths), std::move(candidates));
  });
}

auto npc_extract_on_pool(BlockingPool& pool, ModelExportPaths paths, NpcModelKind kind) {
  return run_on_pool(pool, [paths = std::move(paths), kind]() mutable { return npc_extract_job(std::move(paths), kind); });
}

auto npc_bake_on_pool(BlockingPool& pool, fs::path source_model, fs::path cache_file, NpcModelKind kind) {
  return run_on_pool(pool, [source_model = std::move(source_model), cache_file = std::move(cache_file), kind] {
    return npc_bake_job(source_model, cache_file, kind);
  });
}

}  // namespace

// One static mutex set for the whole process, built on first use. The coroutines below do not lock
// it themselves, so whoever starts a bake has to hold the key of its cache file.
KeyedAsyncMutex& model_bakes_in_flight() {
  static KeyedAsyncMutex bakes;
  return bakes;
}

GameBuild model_build(const std::optional<fs::path>& game_dir, const std::optional<fs::path>& s2v_exe) {
  if (!game_dir || !s2v_exe) return std::nullopt;
  return game_archive_build(game_dir);
}

bool model_file_current(const fs::path& file, const GameBuild& build) {
  // The file type is tested first, so the stamp and checksum are looked at only for a plain
  // regular file.
  return is_plain_regular_file(file) && cache_file_current(file, build);
}

bool model_file_current(const fs::path& file, const std::optional<fs::path>& game_dir,
                        const std::optional<fs::path>& s2v_exe) {
  return model_file_current(file, model_build(game_dir, s2v_exe));
}

bool model_file_of_build(const fs::path& file, const GameBuild& build) {
  return is_plain_regular_file(file) && build_stamp_current(build_stamp_beside(file), build);
}

// Takes its paths and candidates by value, because the coroutine frame must own them while it is
// suspended.
asio::awaitable<bool> ensure_model_source(BlockingPool& pool, std::optional<fs::path> game_dir,
                                          std::optional<fs::path> s2v_exe, fs::path src_dir, fs::path source_model,
                                          std::vector<std::string> candidates) {
  const bool current = model_file_current(source_model, game_dir, s2v_exe);
  // Both conditions count: if the first candidate changes, the marker no longer matches and a
  // current source is exported again.
  if (current && marker_names_first(src_dir, candidates)) co_return true;
  // Without the means to export, a current source still answers true even if the marker names
  // another candidate.
  if (!game_dir || !s2v_exe || !is_plain_regular_file(*s2v_exe) || !metadata_readable(*game_dir)) co_return current;
  // The source path is copied, not moved, since it is checked again after the wait.
  ModelExportPaths paths{std::move(src_dir), *game_dir, *s2v_exe, source_model};
  (void)co_await model_export_on_pool(pool, std::move(paths), std::move(candidates));
  // The build is looked up afresh here, so the answer reflects the files and the game folder as
  // they are after the export.
  co_return model_file_current(source_model, game_dir, s2v_exe);
}

asio::awaitable<Result<CachedModel>> bake_npc_model(BlockingPool& pool, std::optional<fs::path> game_dir,
                                                    std::optional<fs::path> s2v_exe, fs::path data_dir,
                                                    NpcModelKind kind) {
  const fs::path cache_file = npc_model_cache_path(data_dir, kind);
  // Fetched once, so that the cache and the source are measured against the same build.
  const GameBuild build = model_build(game_dir, s2v_exe);
  // A cache of another build that reads serves until the new one is made.
  std::optional<CachedModel> stale;
  if (is_plain_regular_file(cache_file))
    if (auto cached = read_model_cache_v2(cache_file); cached && !cached->meshes.empty()) {
      if (model_file_current(cache_file, build)) co_return std::move(*cached);
      // Only a cache that reads and has meshes gets this far, so a fallback never hands out an
      // empty or damaged model.
      stale = std::move(*cached);
    }

  const fs::path src_dir = model_source_dir(data_dir, kind);
  const fs::path source_model = src_dir / kSourceModelFile;
  // A current source skips the export, so a lost cache file costs only a conversion.
  if (!model_file_current(source_model, build)) {
    if (!game_dir || !s2v_exe || !metadata_readable(*s2v_exe)) co_return or_stale(stale, build_npc_placeholder_model(kind));
    ModelExportPaths paths{src_dir, *game_dir, *s2v_exe, source_model};
    // Two layers of result: the outer error means the job threw, the inner one carries the
    // export's own error text, and the bool tells whether a model was exported. The three tests
    // below peel them in that order.
    Result<Result<bool>> exported = co_await npc_extract_on_pool(pool, std::move(paths), kind);
    if (!exported) co_return or_stale(stale, fail(fmt::format("NPC extract task panicked: {}", exported.error())));
    if (!*exported) co_return or_stale(stale, fail(exported->error()));
    if (!**exported) co_return or_stale(stale, build_npc_placeholder_model(kind));
  }
  Result<CachedModel> baked = co_await npc_bake_on_pool(pool, source_model, cache_file, kind);
  // The bake job answers with a model even without a usable source, so an error here can only come
  // from the pool call around it.
  if (!baked) co_return or_stale(stale, fail(fmt::format("NPC bake task panicked: {}", baked.error())));
  co_return std::move(*baked);
}

}  // namespace vv
