#pragma once
// The asynchronous steps of a model bake: making sure a kind's source model is current, and the
// whole road of one NPC model from cache, source, export or placeholder. Both run on the
// backend's task threads and hand their blocking work (exports, conversions) to the blocking
// pool, awaiting it; many kinds can be under way at once (the bake tasks bound how many).
//
// A model file (an exported source or a cache) is current when it is a plain regular file that
// still matches the checksum its stamp holds and was made from the game build the folder has
// now (model_file_current, game_build.h), or when it cannot be made again (no game folder or no
// tool given): a game update rebuilds each one once, and the old one serves until the new one
// is there. A damaged file is never current.
//
// ensure_model_source returns at once when source_model is current and the ".vmdl_src" marker
// in src_dir, trimmed, names the first candidate (the empty text when there is none; an
// unreadable marker reads as empty). Otherwise, when both tool paths are given, the
// executable is a plain regular file and the game directory's metadata can be read, it runs
// model_export_job with the candidates and waits; its answer, error or failure is dropped. It
// answers whether source_model is current then; the caller's bake job looks for the model itself
// and falls back to its placeholder.
//
// bake_npc_model:
//   1. the kind's cache file, when it is current and reads with at least one mesh;
//   2. else npc_bake_job on npc_src/{label}/model.glb when that is current;
//   3. else, when both tool paths are given and the executable's metadata can be read,
//      npc_extract_job: exported -> step 2's job, not exported -> the placeholder, an error
//      text -> that text;
//   4. else the kind's placeholder, not written to the cache.
// A cache file of another build that reads stands in for the placeholder and the error text.
// A job that throws ends the bake with "NPC extract task panicked: {}" or "NPC bake task
// panicked: {}" and the exception's text.
#include <asio/awaitable.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "src/core/result.h"
#include "src/replays/models_cache/model_kinds.h"
#include "src/replays/models_cache/model_records.h"
#include "src/replays/vpk_assets/game_build.h"
#include "src/runtime/async_locks.h"
#include "src/runtime/runtime.h"

namespace vv {

// Bakes in progress in this process, keyed by cache file path: a second bake of one key waits
// for the first and then finds its cache file, so two exports never write one source folder and
// two writers never one cache file.
KeyedAsyncMutex& model_bakes_in_flight();

// The build model files are checked against: the pak's (game_archive_build), none without a game
// folder or tool, so that any build is current.
GameBuild model_build(const std::optional<std::filesystem::path>& game_dir,
                      const std::optional<std::filesystem::path>& s2v_exe);
bool model_file_current(const std::filesystem::path& file, const GameBuild& build);
bool model_file_current(const std::filesystem::path& file, const std::optional<std::filesystem::path>& game_dir,
                        const std::optional<std::filesystem::path>& s2v_exe);
// model_file_current without the checksum, for a file drop_damaged_cache_file has just checked.
bool model_file_of_build(const std::filesystem::path& file, const GameBuild& build);

// True when source_model is current on return (model_file_current).
asio::awaitable<bool> ensure_model_source(BlockingPool& pool, std::optional<std::filesystem::path> game_dir,
                                          std::optional<std::filesystem::path> s2v_exe, std::filesystem::path src_dir,
                                          std::filesystem::path source_model, std::vector<std::string> candidates);

asio::awaitable<Result<CachedModel>> bake_npc_model(BlockingPool& pool, std::optional<std::filesystem::path> game_dir,
                                                    std::optional<std::filesystem::path> s2v_exe,
                                                    std::filesystem::path data_dir, NpcModelKind kind);

}  // namespace vv
