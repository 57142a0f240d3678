/*
 * Defines the messages that backend work puts on a channel for the window to read. A sender builds
 * one alternative, the send helpers wrap it in the box of that channel's event type, and the
 * receiver asks the box for its kind or for a pointer to the alternative it expects. Some jobs
 * report both outcomes in one event through a result field, others have a separate failure event.
 * Ids sit beside the result, so a failure still names what it was for. The static checks near the
 * end stop the build when an alternative is added without its count, or when checked kind numbers
 * fall out of order.
 */
#pragma once
// The four result types the backend sends to the window: BackendEvent (28 kinds), ToolEvent (5),
// AssetEvent (kinds 0 to 22, 7 never used) and StudioEvent (4). Each alternative carries its
// kind number; kind() never depends on the variant's index. Large payloads are owned pointers.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "src/api/api_records.h"
#include "src/builds/builds_records.h"
#include "src/config_manager/managed_mod.h"
#include "src/config_manager/settings.h"
#include "src/core/image_decode.h"
#include "src/core/result.h"
#include "src/history/history_records.h"
#include "src/info/hero_info_data.h"
#include "src/log_watcher/log_watcher_state.h"
#include "src/main/backend/channel.h"
#include "src/main/backend/commands.h"
#include "src/platform/gui_context.h"
#include "src/records/assets.h"
#include "src/records/profile_records.h"
#include "src/replays/analytics/replay_timeline.h"
#include "src/replays/map_tiles/map_records.h"
#include "src/replays/models_cache/model_records.h"
#include "src/server_blocker/sdr_records.h"
#include "src/studio/studio_records.h"
#include "src/ui/update_feed.h"

namespace vv {

// The match-view record of one match, live or finished.
using RosterSnapshot = LogWatcherState;

// Lets one event carry either outcome of a job under a single kind, so the receiver must test it
// before it reads the value.
template <class T>
using OrError = Result<T>;

namespace detail {

// Reads the constant of whichever alternative is active, so moving an alternative within the
// variant does not change its number. A variant left valueless by an exception makes std::visit
// throw.
template <class V>
uint8_t kind_of(const V& v) {
  // decltype(e) is a const reference, and a reference type has no members to name, so it is
  // decayed before kKind is read.
  return std::visit([](const auto& e) { return std::decay_t<decltype(e)>::kKind; }, v);
}

// The alternatives' kind numbers rise in declaration order.
template <class V, size_t... I>
constexpr bool kinds_rise(std::index_sequence<I...>) {
  // The pack is expanded in declaration order, so k[i] is the number of alternative i.
  constexpr uint8_t k[] = {std::variant_alternative_t<I, V>::kKind...};
  // Starts at 1 because an entry is compared with the one before it. Equal neighbours fail too, so
  // a pass also proves that the numbers are unique. Gaps are allowed: the asset kinds go from 6 to
  // 8 and pass, while 8 followed by 8 would fail.
  for (size_t i = 1; i < sizeof...(I); ++i)
    if (k[i] <= k[i - 1]) return false;
  return true;
}

// Gives a variant a kind number and typed access. A default-constructed box holds the first
// alternative of its variant, so a default BackendEvent is an empty AssetCatalog of kind 0 and not
// an empty event.
template <class V>
struct EventBox {
  V value;
  EventBox() = default;
  // Converts implicitly from an alternative. The constraint keeps this template away from boxes:
  // without it, copying from a non-const box would match E& better than the copy constructor and
  // try to store a box inside the variant.
  template <class E>
    requires(!std::is_same_v<std::decay_t<E>, EventBox>)
  EventBox(E&& e) : value(std::forward<E>(e)) {}
  uint8_t kind() const { return kind_of(value); }
  // Returns null when another alternative is active. The pointer leads into the box, so it is
  // valid only while the box lives and keeps that alternative.
  template <class E>
  const E* get_if() const {
    return std::get_if<E>(&value);
  }
  // The mutable form lets a receiver move a payload out, which the unique_ptr payloads need. The
  // box keeps its kind after such a move.
  template <class E>
  E* get_if() {
    return std::get_if<E>(&value);
  }
};

}  // namespace detail

namespace backend_events {

struct AssetCatalog {
  static constexpr uint8_t kKind = 0;
  std::vector<HeroAsset> heroes;
  std::vector<RankAsset> ranks;
  std::vector<ItemAsset> items;
};
struct BackendError {
  static constexpr uint8_t kKind = 1;
  std::string message;
};
// RosterSnapshot is an alias of LogWatcherState, so the refresh handler moves its rebuilt state in
// without a conversion.
struct LiveSnapshot {
  static constexpr uint8_t kKind = 2;
  RosterSnapshot snapshot;
};
struct AverageBadges {
  static constexpr uint8_t kKind = 3;
  std::map<RosterProfileKey, RosterPlayerProfile> players;
};
struct PlayerProfiles {
  static constexpr uint8_t kKind = 4;
  LocalProfileSummary profile;  // its account_id and loading flag included
};
// The maps are filled independently as far as the type goes: a key found in one may be absent from
// another, so look it up in each.
struct HistoryRows {
  static constexpr uint8_t kKind = 5;
  uint32_t account_id = 0;
  std::map<uint32_t, std::string> player_names;
  std::map<uint64_t, std::vector<uint32_t>> match_items;
  std::map<uint64_t, MatchRowExtra> row_extras;
};
// The answer to opening a match view. On failure the error text has already been worded for the
// player by the fetch task.
struct MatchMetadata {
  static constexpr uint8_t kKind = 6;
  uint64_t match_id = 0;
  OrError<RosterSnapshot> result;
};
struct AwaitedMatch {
  static constexpr uint8_t kKind = 7;
  std::optional<uint64_t> match_id;  // none: nothing is awaited any more
};
struct PendingCheckState {
  static constexpr uint8_t kKind = 8;
  uint64_t match_id = 0;
  uint8_t state = 0;
};
struct PendingChecked {
  static constexpr uint8_t kKind = 9;
  uint64_t match_id = 0;
};
struct LocalMatches {
  static constexpr uint8_t kKind = 10;
  std::vector<LocalMatchSnapshot> matches;
};
struct WatchedMatches {
  static constexpr uint8_t kKind = 11;
  std::vector<WatchedMatchRecord> matches;
};
// Has the same fields as MatchMetadata but answers the match detail lookup. The separate kind is
// what tells the two answers apart.
struct MatchLookup {
  static constexpr uint8_t kKind = 12;
  uint64_t match_id = 0;
  OrError<RosterSnapshot> result;
};
// On success the result is the path of the demo file. It says nothing about the match detail,
// which a later MatchDetailReady announces if the follow-up load yields one.
struct ReplayDownloaded {
  static constexpr uint8_t kKind = 13;
  uint64_t match_id = 0;
  OrError<Path> result;
};
// Carries no detail, only the match it is about. An empty error means success.
struct MatchDetailReady {
  static constexpr uint8_t kKind = 14;
  uint64_t match_id = 0;
  std::optional<std::string> error;
};
// A success reaches the status line only when `count` is not 0.
struct SyncNotice {
  static constexpr uint8_t kKind = 15;
  bool ok = true;
  // The fetch tasks leave this at 0 for a failure and put the error in text, with ok set to false.
  uint64_t count = 0;
  std::string text;
};
struct ImageReady {
  static constexpr uint8_t kKind = 16;
  DecodedImage image;
};
// The mode is echoed from the command, while the mod list and the message come from the
// operation's result.
struct ConfigApplied {
  static constexpr uint8_t kKind = 17;
  ConfigMode mode = ConfigMode::Stats;
  std::vector<ManagedMod> mods;
  std::string message;
};
// Shared by the config, mod and live view handlers. No field names the action that failed, so the
// message must make that clear by itself.
struct ActionFailed {
  static constexpr uint8_t kKind = 18;
  std::string message;
};
struct ModsChanged {
  static constexpr uint8_t kKind = 19;
  std::vector<ManagedMod> mods;
};
// The owned pointer makes the whole BackendEvent move-only. It also keeps the catalog out of the
// variant, whose size is set by its largest alternative.
struct BuildsCatalogLoaded {
  static constexpr uint8_t kKind = 20;
  std::unique_ptr<BuildsCatalog> catalog;
};
struct BuildsCatalogFailed {
  static constexpr uint8_t kKind = 21;
  std::string message;
};
struct BuildsLoaded {
  static constexpr uint8_t kKind = 22;
  uint32_t account_id = 0;  // the account the load was for
  OrError<HeroBuildsFile> result;
};
struct BuildsSaved {
  static constexpr uint8_t kKind = 23;
  uint64_t generation = 0;
  OrError<Path> result;  // the written build file, or the error
};
struct BuildBackups {
  static constexpr uint8_t kKind = 24;
  std::vector<BackupBuildRow> backups;
};
// The Info tab's tables, read from the game's own definitions.
struct HeroInfo {
  static constexpr uint8_t kKind = 25;
  std::vector<HeroInfoEntry> heroes;
  std::vector<BoonLevelRow> boon_levels;
  // Starts false, so an event built without setting it reports no game data, whatever its lists
  // hold.
  bool game_data_loaded = false;
};
struct SdrPops {
  static constexpr uint8_t kKind = 26;
  std::vector<SdrPopInfo> pops;
  std::string source;
};
struct ServerBlockStatus {
  static constexpr uint8_t kKind = 27;
  // The qualifier is needed: inside this struct the bare name means the struct itself, which
  // cannot hold a member of its own type.
  vv::ServerBlockStatus status;
};

using Variant = std::variant<AssetCatalog, BackendError, LiveSnapshot, AverageBadges, PlayerProfiles, HistoryRows,
                             MatchMetadata, AwaitedMatch, PendingCheckState, PendingChecked, LocalMatches,
                             WatchedMatches, MatchLookup, ReplayDownloaded, MatchDetailReady, SyncNotice, ImageReady,
                             ConfigApplied, ActionFailed, ModsChanged, BuildsCatalogLoaded, BuildsCatalogFailed,
                             BuildsLoaded, BuildsSaved, BuildBackups, HeroInfo, SdrPops, ServerBlockStatus>;

}  // namespace backend_events

namespace tool_events {

// The two paths are independent, so one tool may be found while the other is missing.
struct ToolsDetected {
  static constexpr uint8_t kKind = 0;
  std::optional<Path> s2v_cli_path;
  std::optional<Path> blender_path;
};
// An absent fraction is different from 0.0: there is a text to show but no measure of progress.
struct InstallProgress {
  static constexpr uint8_t kKind = 1;
  std::string text;
  std::optional<float> fraction;  // 0.0 to 1.0
};
struct ToolsInstalled {
  static constexpr uint8_t kKind = 2;
  std::string installed_path;
  std::optional<Path> s2v_cli_path;
  std::optional<Path> blender_path;
};
struct InstallFailed {
  static constexpr uint8_t kKind = 3;
  std::string message;
};
// The feed answered that no release is published.
struct NoRelease {
  // With no fields, two values always compare equal. The type gives the outcome variant a distinct
  // alternative that needs no special string.
  bool operator==(const NoRelease&) const = default;
};
// A default-constructed outcome holds the first alternative, a found release, so the sender must
// set it for the other two cases.
struct UpdateCheck {
  static constexpr uint8_t kKind = 4;
  bool manual = false;
  // The release found, the failure text, or no release.
  std::variant<UpdateFeedInfo, std::string, NoRelease> outcome;
};

using Variant = std::variant<ToolsDetected, InstallProgress, ToolsInstalled, InstallFailed, UpdateCheck>;

}  // namespace tool_events

// The opened replay: its timeline with what the open job returns alongside it.
struct OpenedReplay {
  ReplayTimeline timeline;
};

// One entry of a model list: two names and the shared decoded model.
struct LoadedModel {
  std::string name;
  std::string path;
  // Copying an entry copies the pointer and not the model. The model is const because several
  // holders may read the same one.
  std::shared_ptr<const CachedModel> model;
};

namespace asset_events {

// The replay events carry a generation, so the receiver can tell the answers to one open job from
// those to another.
struct ReplayProgress {
  static constexpr uint8_t kKind = 0;
  uint64_t generation = 0;
  float fraction = 0;
  std::string text;
};
// The owned pointer makes AssetEvent move-only.
struct ReplayLoaded {
  static constexpr uint8_t kKind = 1;
  uint64_t generation = 0;
  std::unique_ptr<OpenedReplay> replay;
};
struct ReplayFailed {
  static constexpr uint8_t kKind = 2;
  uint64_t generation = 0;
  std::string message;
};
struct MapBaked {
  static constexpr uint8_t kKind = 3;
  std::unique_ptr<MapAtlas> atlas;
};
struct MapBakeFailed {
  static constexpr uint8_t kKind = 4;
  std::string message;
};
// The job names its cell by x and y, and both come back here so that meshes arriving in a
// different order still land in the right cell.
struct MapTiles {
  static constexpr uint8_t kKind = 5;
  uint8_t x = 0;
  uint8_t y = 0;
  std::vector<MapMesh> meshes;
};
struct HeroModel {
  static constexpr uint8_t kKind = 6;
  uint32_t hero_id = 0;
  HeroStaticModel model;
};
// Kind 7 is never sent.
struct HeroRiggedModel {
  static constexpr uint8_t kKind = 8;
  uint32_t hero_id = 0;
  std::unique_ptr<AnimatedRig> model;
};
// Gives no reason, and does not say whether the static or the rigged model was wanted.
struct HeroModelFailed {
  static constexpr uint8_t kKind = 9;
  uint32_t hero_id = 0;
};
// The kind field is payload and unrelated to kKind: the box's kind() returns 10 here whatever this
// field holds. The same goes for the other model list events below.
struct NpcModels {
  static constexpr uint8_t kKind = 10;
  uint8_t kind = 0;
  std::vector<LoadedModel> models;
};
struct NpcModelsFailed {
  static constexpr uint8_t kKind = 11;
  uint8_t kind = 0;
};
struct NeutralModels {
  static constexpr uint8_t kKind = 12;
  uint8_t kind = 0;
  std::vector<LoadedModel> models;
};
struct NeutralModelsFailed {
  static constexpr uint8_t kKind = 13;
  uint8_t kind = 0;
};
struct PropModels {
  static constexpr uint8_t kKind = 14;
  uint8_t kind = 0;
  std::vector<LoadedModel> models;
};
struct PropModelsFailed {
  static constexpr uint8_t kKind = 15;
  uint8_t kind = 0;
};
struct OrbModels {
  static constexpr uint8_t kKind = 16;
  uint8_t kind = 0;
  std::vector<LoadedModel> models;
};
struct OrbModelsFailed {
  static constexpr uint8_t kKind = 17;
  uint8_t kind = 0;
};
struct ParticleTexture {
  static constexpr uint8_t kKind = 18;
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;
};
struct AbilityModels {
  static constexpr uint8_t kKind = 19;
  uint8_t kind = 0;
  std::vector<LoadedModel> models;
};
struct AbilityModelsFailed {
  static constexpr uint8_t kKind = 20;
  uint8_t kind = 0;
};
// Shares its name and payload with the backend event of kind 16, but travels as an AssetEvent with
// kind 21.
struct ImageReady {
  static constexpr uint8_t kKind = 21;
  DecodedImage image;
};
// There is no decoded image to identify the request by, so the key is sent instead.
struct ImageUnavailable {
  static constexpr uint8_t kKind = 22;
  std::string texture_key;
};

using Variant = std::variant<ReplayProgress, ReplayLoaded, ReplayFailed, MapBaked, MapBakeFailed, MapTiles, HeroModel,
                             HeroRiggedModel, HeroModelFailed, NpcModels, NpcModelsFailed, NeutralModels,
                             NeutralModelsFailed, PropModels, PropModelsFailed, OrbModels, OrbModelsFailed,
                             ParticleTexture, AbilityModels, AbilityModelsFailed, ImageReady, ImageUnavailable>;

}  // namespace asset_events

namespace studio_events {

struct StudioHeroReady {
  static constexpr uint8_t kKind = 0;
  uint32_t hero_id = 0;
  std::unique_ptr<LoadedHeroModel> hero;
};
struct StudioHeroFailed {
  static constexpr uint8_t kKind = 1;
  uint32_t hero_id = 0;  // the hero the extraction was for
  std::string message;
};
struct ShowcaseSceneReady {
  static constexpr uint8_t kKind = 2;
  std::unique_ptr<StageChunk> scene;
};
// Has no fields, so the kind alone carries the news.
struct ShowcaseSceneFailed {
  static constexpr uint8_t kKind = 3;
};

using Variant = std::variant<StudioHeroReady, StudioHeroFailed, ShowcaseSceneReady, ShowcaseSceneFailed>;

}  // namespace studio_events

using BackendEvent = detail::EventBox<backend_events::Variant>;
using ToolEvent = detail::EventBox<tool_events::Variant>;
using AssetEvent = detail::EventBox<asset_events::Variant>;
using StudioEvent = detail::EventBox<studio_events::Variant>;

// The counts guard the index sequences below: one that is too short would leave the last
// alternatives unchecked.
static_assert(std::variant_size_v<backend_events::Variant> == 28);
static_assert(std::variant_size_v<tool_events::Variant> == 5);
// The kinds run from 0 to 22, which is 23 numbers, and the skipped 7 leaves 22 alternatives.
static_assert(std::variant_size_v<asset_events::Variant> == 22);
static_assert(std::variant_size_v<studio_events::Variant> == 4);
static_assert(detail::kinds_rise<backend_events::Variant>(std::make_index_sequence<28>{}));
static_assert(detail::kinds_rise<asset_events::Variant>(std::make_index_sequence<22>{}));
// The command kinds are checked here as well, over the first 31 alternatives.
static_assert(detail::kinds_rise<BackendCommand::Variant>(std::make_index_sequence<31>{}));

// Sends, then asks the window for a repaint, whether or not the window still listens.
template <class E, class T>
void send_and_repaint(const Sender<E>& sender, T&& event, platform::GuiContext* gui) {
  (void)sender.send(E(std::forward<T>(event)));
  // Must follow the send: a repaint requested first could run before the event is queued and leave
  // it unread until some later repaint. A null gui skips only the request, not the event.
  if (gui) gui->request_repaint();
}

// Sends without a repaint request (the live-state tick's store events; the store operations that
// send for a task, which then asks for the repaint itself).
template <class E, class T>
void send_quietly(const Sender<E>& sender, T&& event) {
  (void)sender.send(E(std::forward<T>(event)));
}

}  // namespace vv
