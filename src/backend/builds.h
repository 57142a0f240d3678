#pragma once
// Hero builds on the backend. The builds worker: loads, saves and backup listings of the game's
// hero-build file, one blocking job at a time in command order, each answered on the
// BackendEvent channel and followed by one repaint; the build commands pass on to it unchanged
// (dropped once its channel is closed).
//
// A save is refused while the game runs or without a path; it copies the existing file into
// build_backups first unless the newest copy holds it already (and fails when that copy cannot
// be made), replaces the file through the atomic writer (3 rename attempts 25 ms apart), then
// copies the file it wrote, so that the newest saved build is always in a copy (at most 30
// copies are kept there). The target is never deleted: a failed save leaves the old file and
// every copy whole.
//
// The builds catalog for the window: builds_catalog_v2.json in the API cache folder while it is
// younger than 24 hours (and not dated in the future), else the three community-API lists,
// assembled, cached and sent. Items or heroes failing fails the load (items reported first); a
// failed tag list only leaves the catalog without tags.
#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "src/api/api_context.h"
#include "src/builds/builds_records.h"
#include "src/core/atomic_file.h"
#include "src/core/result.h"
#include "src/backend/backend_service.h"

namespace vv {

inline constexpr size_t kMaxBuildBackups = 30;

// What a save touches besides the target, replaceable by tests.
struct BuildsSaveDeps {
  std::function<bool()> game_running;                   // default: the process list
  std::function<uint64_t()> unix_seconds;               // default: the system clock
  std::function<Status(const std::filesystem::path& from, const std::filesystem::path& to)> copy_backup;
  AtomicWriteOptions write{3, std::chrono::milliseconds(25)};
};
BuildsSaveDeps default_builds_save_deps();

// {steam}/userdata/{account}/1422450/remote/cfg/cached_hero_builds.kv3.
std::filesystem::path cached_hero_builds_path(const std::filesystem::path& steam_root, uint32_t account_id);

struct BuildsLoadResult {
  Result<HeroBuildsFile> store;
  std::vector<BackupBuildRow> backups;  // only after a successful load
  std::optional<BackupFileEntry> newest_copy;  // only after a failed one: the copy to put back
};
BuildsLoadResult load_hero_builds_job(const std::filesystem::path& data_dir,
                                      const std::optional<std::filesystem::path>& steam_root,
                                      const std::optional<std::filesystem::path>& s2v_cli_path, uint32_t account_id);
// The written path, or "Close Deadlock before saving builds …", "cached_hero_builds.kv3 path is
// not configured for this Steam account.", "Failed backing up {}: {}", "Failed creating {}: {}",
// "Failed writing temp builds file {}: {}", "Failed finalizing {}: {}".
Result<std::filesystem::path> save_hero_builds_job(HeroBuildsFile store, const std::filesystem::path& data_dir,
                                                   const BuildsSaveDeps& deps);
std::vector<BackupBuildRow> build_backups_job(const std::filesystem::path& data_dir, const HeroBuildsFile& store,
                                              const std::optional<std::filesystem::path>& s2v_cli_path);

// Ends when its command channel is closed and empty.
asio::awaitable<void> run_builds_worker(BuildsWorkerArgs args, BuildsSaveDeps deps);

// The worker with the real process list, clock and file copy.
asio::awaitable<void> builds_worker_task(BuildsWorkerArgs args);

asio::awaitable<ServiceResult<BuildsCatalog>> load_builds_catalog(ApiContext& ctx);

// What the player meets while the builds catalog is missing.
inline constexpr std::string_view kBuildsCatalogMissingThen =
    "Your local builds are listed meanwhile; the catalog is asked again by itself.";

// One BuildsCatalogLoaded or BuildsCatalogFailed, its outcome to the mailbox (if any), then one
// repaint. Lists that failed before in this run are asked again.
asio::awaitable<void> builds_catalog_task(Sender<BackendEvent> events, std::shared_ptr<ApiContext> ctx,
                                          std::shared_ptr<platform::GuiContext> gui,
                                          std::shared_ptr<LoopMailbox> mail = nullptr);
// The task started from the loop, counted as a reader of the kept list bodies.
void spawn_builds_catalog(ServiceContext& ctx);

asio::awaitable<void> handle(ServiceContext& ctx, commands::LoadBuildsCatalog command);
asio::awaitable<void> handle(ServiceContext& ctx, commands::LoadBuilds command);
asio::awaitable<void> handle(ServiceContext& ctx, commands::SaveBuilds command);
asio::awaitable<void> handle(ServiceContext& ctx, commands::ListBuildBackups command);

}  // namespace vv
