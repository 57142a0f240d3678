#pragma once
// BackendCommand: what the window asks of the backend, 33 kinds in their fixed order. Each
// alternative carries its kind number; kind() never depends on the variant's index.
#include <array>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "src/api/api_records.h"
#include "src/builds/builds_records.h"
#include "src/config_manager/settings.h"
#include "src/protocol/event_box.h"
#include "src/records/assets.h"
#include "src/replays/vpk_assets/image_request.h"
#include "src/server_blocker/server_blocker_settings.h"
#include "src/studio/rig/studio_records.h"
#include "src/studio/stage_presets.h"

namespace vv {

namespace replay_jobs {

struct ParseReplay {
  static constexpr uint8_t kKind = 0;
  std::optional<uint64_t> user_id;
  Path dem_path;
  uint64_t generation = 0;  // echoed by the replay-open events
};
struct BakeMap {
  static constexpr uint8_t kKind = 1;
  std::string map;
  std::optional<Path> deadlock_dir;
  std::optional<Path> s2v_cli_path;
  bool check_tiles = false;  // a tile did not load: every tile of a complete atlas is checked first
  // The atlas the window draws: when it is the game build's now, the answer is a MapBaked
  // without an atlas, so that nothing is loaded again.
  std::optional<Path> drawn_atlas{};
};
struct LoadMapTiles {
  static constexpr uint8_t kKind = 2;
  Path atlas_dir;
  uint8_t x = 0;
  uint8_t y = 0;
};
struct LoadModels {
  static constexpr uint8_t kKind = 3;
  std::vector<HeroAsset> heroes;
  std::vector<uint8_t> model_kinds;
  std::optional<Path> deadlock_dir;
  std::optional<Path> s2v_cli_path;
};
struct LoadMinimapImages {
  static constexpr uint8_t kKind = 4;
  std::vector<ReplayImageRequest> images;
  std::optional<Path> deadlock_dir;
  std::optional<Path> s2v_cli_path;
};
// Removes every 3D cache (maps, models, heroes, stages, game pictures, hero data) once the bake
// of `map` under way, if any, has ended.
struct ClearAssetCaches {
  static constexpr uint8_t kKind = 5;
  std::string map;
};
// "Try again" on the 3D card, sent before the jobs it repeats: the answers kept for the run about
// Source2Viewer-CLI (each tool file's version, the hero data's failure) go, so the tool is asked
// again. (ClearAssetCaches does the same.)
struct AskToolAgain {
  static constexpr uint8_t kKind = 6;
};
// How much room the 3D caches take on the disk; answered by AssetCachesMeasured.
struct MeasureAssetCaches {
  static constexpr uint8_t kKind = 7;
};

}  // namespace replay_jobs

namespace commands {

struct FetchProfile {
  static constexpr uint8_t kKind = 0;
  std::string player_name;
  uint32_t account_id = 0;
};
struct SyncMatchHistory {
  static constexpr uint8_t kKind = 1;
  std::string player_name;
  uint32_t account_id = 0;
};
struct ResolvePendingMatch {
  static constexpr uint8_t kKind = 2;
  std::string player_name;
  uint64_t match_id = 0;
  uint32_t account_id = 0;
};
struct RefreshHistoryRows {
  static constexpr uint8_t kKind = 3;
  std::vector<uint64_t> match_ids;
  uint32_t account_id = 0;
};
struct FetchAverageBadges {
  static constexpr uint8_t kKind = 4;
  std::vector<RosterProfileKey> keys;
};
struct DownloadImage {
  static constexpr uint8_t kKind = 5;
  std::string texture_key;
  std::string url;
};
struct ApplyConfigMode {
  static constexpr uint8_t kKind = 6;
  ConfigModeInput config;
};
// `config.mode` is not read: the folder's own record gives the mode applied again.
struct SetModEnabled {
  static constexpr uint8_t kKind = 7;
  std::string mod_id;
  bool enabled = false;
  ConfigModeInput config;
};
// `config.mode` is not read: the folder's own record gives the mode applied again.
struct ImportVpk {
  static constexpr uint8_t kKind = 8;
  Path source_path;
  ConfigModeInput config;
};
// A switched-off mod deleted from the list, its stash copy moved to the user's trash (an earlier
// version kept when a newer one came); `config.mode` is not read, the game folder is not touched.
// `for_good`: the player said to remove it where its disk has no trash.
struct DeleteMod {
  static constexpr uint8_t kKind = 31;
  std::string mod_id;
  ConfigModeInput config;
  bool for_good = false;
};
// The player's choice about a file that waits (ManagedMod::overlap): the new version of the mod it
// overlaps, or a mod of its own; `config.mode` is not read (the folder's own record gives the mode
// applied again).
struct ChooseModVersion {
  static constexpr uint8_t kKind = 32;
  std::string mod_id;
  bool new_version = false;
  ConfigModeInput config;
};
struct ScanConsoleLog {
  static constexpr uint8_t kKind = 9;
  Path console_log_path;
};
struct RefreshLiveView {
  static constexpr uint8_t kKind = 10;
  Path console_log_path;
};
struct FetchMatchMetadata {
  static constexpr uint8_t kKind = 11;
  uint64_t match_id = 0;
  uint32_t account_id = 0;
};
struct RefetchMatchMetadata {
  static constexpr uint8_t kKind = 12;
  uint64_t match_id = 0;
  uint32_t account_id = 0;
};
struct LookupMatch {
  static constexpr uint8_t kKind = 13;
  uint64_t match_id = 0;
  uint32_t account_id = 0;
};
struct DownloadReplay {
  static constexpr uint8_t kKind = 14;
  Path replays_dir;
  uint64_t match_id = 0;
};
struct RemoveWatchedMatch {
  static constexpr uint8_t kKind = 15;
  uint64_t match_id = 0;
};
struct ResetLiveView {
  static constexpr uint8_t kKind = 16;
};
struct DetectTools {
  static constexpr uint8_t kKind = 17;
  std::optional<Path> s2v_cli_path;
  std::optional<Path> blender_path;
};
struct InstallTools {
  static constexpr uint8_t kKind = 18;
};
struct CheckForUpdate {
  static constexpr uint8_t kKind = 19;
  bool manual = false;
};
// Kind 20 carries one replay asset job.
struct ReplayAssetJob {
  static constexpr uint8_t kKind = 20;
  using Job = std::variant<replay_jobs::ParseReplay, replay_jobs::BakeMap, replay_jobs::LoadMapTiles,
                           replay_jobs::LoadModels, replay_jobs::LoadMinimapImages, replay_jobs::ClearAssetCaches,
                           replay_jobs::AskToolAgain, replay_jobs::MeasureAssetCaches>;
  Job job;
  uint8_t job_kind() const {
    return std::visit([](const auto& j) { return std::decay_t<decltype(j)>::kKind; }, job);
  }
};
struct ExtractStudioHero {
  static constexpr uint8_t kKind = 21;
  HeroAsset hero;
  std::optional<Path> deadlock_dir;
  std::optional<Path> s2v_cli_path;
  // The model file the hero shown came from: the answer while it is the game build's now is a
  // StudioHeroReady without a model, so that nothing is loaded again.
  std::optional<Path> shown_model{};
};
struct ExtractShowcaseMap {
  static constexpr uint8_t kKind = 22;
  Path deadlock_dir;
  std::optional<Path> s2v_cli_path;
  std::optional<Path> blender_path;
  StagePreset preset;  // any preset; the task checks it
  // The chunk the stage shown came from, as shown_model.
  std::optional<Path> shown_chunk{};
};
struct LoadBuildsCatalog {
  static constexpr uint8_t kKind = 23;
};
struct LoadBuilds {
  static constexpr uint8_t kKind = 24;
  std::optional<Path> s2v_cli_path;
  uint32_t account_id = 0;
};
struct SaveBuilds {
  static constexpr uint8_t kKind = 25;
  HeroBuildsFile builds;
  uint64_t generation = 0;
};
struct ListBuildBackups {
  static constexpr uint8_t kKind = 26;
  HeroBuildsFile builds;
  std::optional<Path> s2v_cli_path;
};
struct LoadHeroInfo {
  static constexpr uint8_t kKind = 27;
  std::optional<Path> deadlock_dir;
  std::optional<Path> s2v_cli_path;
  std::map<uint32_t, HeroAsset> heroes;
};
// The settings to apply, as saved. Interactive (the primary button) may ask for rights; an edit
// of the settings and the start-up apply do not.
struct SetServerBlock {
  static constexpr uint8_t kKind = 28;
  ServerBlockerSettings settings;
  bool interactive = false;
};
// "Clear All Rules": the saved settings with the blocker off; may ask for rights.
struct DisableServerBlock {
  static constexpr uint8_t kKind = 29;
  ServerBlockerSettings settings;
};
struct FetchSdrConfig {
  static constexpr uint8_t kKind = 30;
};
// The game folder's mods read where they are not known yet (new or changed files), then the
// record opened for it; answered with GameFolderChecked, its progress ModsWorkProgress.
struct CheckGameFolder {
  static constexpr uint8_t kKind = 33;
  ConfigModeInput config;
};

}  // namespace commands

struct BackendCommand {
  using Variant =
      std::variant<commands::FetchProfile, commands::SyncMatchHistory, commands::ResolvePendingMatch,
                   commands::RefreshHistoryRows, commands::FetchAverageBadges, commands::DownloadImage,
                   commands::ApplyConfigMode, commands::SetModEnabled, commands::ImportVpk, commands::ScanConsoleLog,
                   commands::RefreshLiveView, commands::FetchMatchMetadata, commands::RefetchMatchMetadata,
                   commands::LookupMatch, commands::DownloadReplay, commands::RemoveWatchedMatch,
                   commands::ResetLiveView, commands::DetectTools, commands::InstallTools, commands::CheckForUpdate,
                   commands::ReplayAssetJob, commands::ExtractStudioHero, commands::ExtractShowcaseMap,
                   commands::LoadBuildsCatalog, commands::LoadBuilds, commands::SaveBuilds,
                   commands::ListBuildBackups, commands::LoadHeroInfo, commands::SetServerBlock,
                   commands::DisableServerBlock, commands::FetchSdrConfig, commands::DeleteMod,
                   commands::ChooseModVersion, commands::CheckGameFolder>;
  static constexpr uint8_t kKinds = 34;

  Variant value;

  // Defined in commands.cpp: the variant's copies, moves and destruction are compiled once.
  BackendCommand();
  BackendCommand(const BackendCommand&);
  BackendCommand(BackendCommand&&) noexcept;
  BackendCommand& operator=(const BackendCommand&);
  BackendCommand& operator=(BackendCommand&&) noexcept;
  ~BackendCommand();
  template <class C>
    requires(!std::is_same_v<std::decay_t<C>, BackendCommand>)
  BackendCommand(C&& c) : value(std::forward<C>(c)) {}

  uint8_t kind() const {
    return std::visit([](const auto& c) { return std::decay_t<decltype(c)>::kKind; }, value);
  }
  template <class C>
  const C* get_if() const {
    return std::get_if<C>(&value);
  }
  template <class C>
  C* get_if() {
    return std::get_if<C>(&value);
  }
};

// Every kind below kKinds belongs to exactly one alternative.
static_assert([] {
  std::array<int, BackendCommand::kKinds> seen{};
  bool ok = std::variant_size_v<BackendCommand::Variant> == BackendCommand::kKinds;
  [&]<size_t... I>(std::index_sequence<I...>) {
    ((ok = ok && std::variant_alternative_t<I, BackendCommand::Variant>::kKind < BackendCommand::kKinds &&
           ++seen[std::variant_alternative_t<I, BackendCommand::Variant>::kKind] == 1),
     ...);
  }(std::make_index_sequence<std::variant_size_v<BackendCommand::Variant>>{});
  return ok;
}());

static_assert(detail::kinds_rise<BackendCommand::Variant>());

}  // namespace vv
