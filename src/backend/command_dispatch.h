#pragma once
// The handler of each command kind: it runs to its end in the loop, or starts one task or
// blocking job and returns at once.
// Each is filled in by the module that does the work; until then its handler writes
// "{command} is not built yet" to standard error once and answers nothing.
#include <asio/awaitable.hpp>

#include "src/backend/backend_service.h"

namespace vv {

// Player and match fetches.
asio::awaitable<void> handle_fetch_profile(ServiceContext& ctx, commands::FetchProfile command);
asio::awaitable<void> handle_sync_match_history(ServiceContext& ctx, commands::SyncMatchHistory command);
asio::awaitable<void> handle_resolve_pending_match(ServiceContext& ctx, commands::ResolvePendingMatch command);
asio::awaitable<void> handle_refresh_history_rows(ServiceContext& ctx, commands::RefreshHistoryRows command);
asio::awaitable<void> handle_fetch_average_badges(ServiceContext& ctx, commands::FetchAverageBadges command);
asio::awaitable<void> handle_download_image(ServiceContext& ctx, commands::DownloadImage command);

// Game config and live view.
asio::awaitable<void> handle_apply_config_mode(ServiceContext& ctx, commands::ApplyConfigMode command);
asio::awaitable<void> handle_set_mod_enabled(ServiceContext& ctx, commands::SetModEnabled command);
asio::awaitable<void> handle_import_vpk(ServiceContext& ctx, commands::ImportVpk command);
asio::awaitable<void> handle_scan_console_log(ServiceContext& ctx, commands::ScanConsoleLog command);
asio::awaitable<void> handle_refresh_live_view(ServiceContext& ctx, commands::RefreshLiveView command);

// Player and match fetches.
asio::awaitable<void> handle_fetch_match_metadata(ServiceContext& ctx, commands::FetchMatchMetadata command);
asio::awaitable<void> handle_refetch_match_metadata(ServiceContext& ctx, commands::RefetchMatchMetadata command);
asio::awaitable<void> handle_lookup_match(ServiceContext& ctx, commands::LookupMatch command);
asio::awaitable<void> handle_download_replay(ServiceContext& ctx, commands::DownloadReplay command);

// Watched matches, live view, tools, update check and replay assets.
asio::awaitable<void> handle_remove_watched_match(ServiceContext& ctx, commands::RemoveWatchedMatch command);
asio::awaitable<void> handle_reset_live_view(ServiceContext& ctx, commands::ResetLiveView command);
asio::awaitable<void> handle_detect_tools(ServiceContext& ctx, commands::DetectTools command);
asio::awaitable<void> handle_install_tools(ServiceContext& ctx, commands::InstallTools command);
asio::awaitable<void> handle_check_for_update(ServiceContext& ctx, commands::CheckForUpdate command);
asio::awaitable<void> handle_replay_asset_job(ServiceContext& ctx, commands::ReplayAssetJob command);

// After a replay download: nothing when the match's detail is cached, else the detail task of
// the downloaded demo, detached.
void spawn_cached_detail_load(BackendRuntime& runtime, const BackendTasks& tasks, CachedDetailLoadArgs args);

// Studio, builds, hero info and server block.
asio::awaitable<void> handle_extract_studio_hero(ServiceContext& ctx, commands::ExtractStudioHero command);
asio::awaitable<void> handle_extract_showcase_map(ServiceContext& ctx, commands::ExtractShowcaseMap command);
asio::awaitable<void> handle_load_builds_catalog(ServiceContext& ctx, commands::LoadBuildsCatalog command);
asio::awaitable<void> handle_load_builds(ServiceContext& ctx, commands::LoadBuilds command);
asio::awaitable<void> handle_save_builds(ServiceContext& ctx, commands::SaveBuilds command);
asio::awaitable<void> handle_list_build_backups(ServiceContext& ctx, commands::ListBuildBackups command);
asio::awaitable<void> handle_load_hero_info(ServiceContext& ctx, commands::LoadHeroInfo command);
asio::awaitable<void> handle_set_server_block(ServiceContext& ctx, commands::SetServerBlock command);
asio::awaitable<void> handle_disable_server_block(ServiceContext& ctx, commands::DisableServerBlock command);
asio::awaitable<void> handle_fetch_sdr_config(ServiceContext& ctx, commands::FetchSdrConfig command);

}  // namespace vv
