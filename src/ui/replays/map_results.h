#pragma once
// The map results of the replays feature: the bake request, the baked atlas, its failure and one
// tile cell's meshes, and the sender of the tile requests. The atlas and the tiles reach the 3D
// renderer's upload inbox; the replays state keeps the atlas and which cells it asked for and
// received.
#include <chrono>
#include <optional>

#include "src/protocol/asset_events.h"
#include "src/protocol/channel.h"
#include "src/protocol/commands.h"
#include "src/ui/replays/replays_state.h"
#include "src/ui/replays/room_watch.h"

namespace vv {

// The game folder and the model tool that the replay asset jobs read from.
struct ReplayAssetSources {
  std::optional<Path> game_dir;  // the settings' Deadlock folder
  std::optional<Path> s2v_cli;   // the tool as last detected
};

// The open replay's map unless that bake is done or under way; nothing without a replay. A map
// drawn that is another (an earlier replay's) goes at once, so no replay is drawn in another
// map's world. The map drawn, done, is asked for again with its folder (BakeMap::drawn_atlas):
// a game update since is followed by the next replay opened, and what is drawn stays meanwhile.
// Without `after_failure` (the replay's tab shown again) a bake of the map that failed is not
// asked again: its card stays as the player left it, hidden or not, and the tool does not run
// once more for nothing; Try again asks it.
void request_map_bake(ReplaysState& replays, const ReplayAssetSources& sources, const Sender<BackendCommand>& commands,
                      bool after_failure = true);

// The game folder setting moved to another install since the map was asked for: the open
// replay's map is asked of it, and its models (forget_replay_models) once asked again; what is
// drawn stays until they arrive. An answer of the folder left behind is not drawn.
void follow_game_folder(ReplaysState& replays, const ReplayAssetSources& sources,
                        const Sender<BackendCommand>& commands);

// "3D Map" and "Try again": every hidden card shows again (show_asset_cards); a bake that failed
// is asked for again whatever is drawn (an older map stays meanwhile); else as request_map_bake.
void retry_map_bake(ReplaysState& replays, const ReplayAssetSources& sources, const Sender<BackendCommand>& commands);

// While the bake's failure is a full disk (look_for_room): once the folder it named has the room
// the bake needed, the bake is asked again by itself. Answers when to look next; none while no
// bake waits for room.
std::optional<std::chrono::steady_clock::time_point> retry_map_when_room_returns(
    ReplaysState& replays, const ReplayAssetSources& sources, const Sender<BackendCommand>& commands,
    std::chrono::steady_clock::time_point now, const FreeRoom& free_room);

// The map is ready: an answer without an atlas keeps the one drawn (of the build now, or drawn
// while a bake of the build now goes on, `stale`). Else every cell is asked for again, the renderer gets the new map (its evicted
// cells forgotten) and the tiles the scene needs are requested; the 3D caches are measured. A stale atlas (another game
// build's) is drawn the same way while the bake stays under way. The answers of a bake of a map
// not asked for now (an earlier replay's) are dropped, here and for its failure.
void apply_result(ReplaysState& replays, const Sender<BackendCommand>& commands, asset_events::MapBaked& event);
// The bake's failure is kept for the view; a map already loaded stays.
void apply_result(ReplaysState& replays, asset_events::MapBakeFailed& event);
// The step of the bake under way for the map asked for, with when the bake and the step began.
void apply_result(ReplaysState& replays, asset_events::MapBakeProgress& event, std::chrono::steady_clock::time_point now);
// "Rebuild 3D data": a ClearAssetCaches for the wanted map unless a rebuild is under way (then
// false). When the caches are gone the map is baked again and the open replay's models are to
// be asked for again (forget_replay_models), their failures gone with them; the map's bake ends
// the rebuild (a stale atlas does not).
bool start_asset_rebuild(ReplaysState& replays, const Sender<BackendCommand>& commands);
void apply_result(ReplaysState& replays, const ReplayAssetSources& sources, const Sender<BackendCommand>& commands,
                  asset_events::AssetCachesCleared& event);
// The 3D caches' size on the disk, for Settings' footprint (kept through library scans).
void apply_result(ReplaysState& replays, asset_events::AssetCachesMeasured& event);
// Asks how much room the 3D caches take (at start-up, after a bake, on a rescan of the library).
void measure_asset_caches(const Sender<BackendCommand>& commands);

// One cell's meshes of the drawn atlas go to the renderer, the cell counts as received. A cell
// whose layer did not load counts as failed (the scene does not wait for it) and, once per
// atlas, the map is baked again with its tiles checked; the drawn map stays meanwhile.
void apply_result(ReplaysState& replays, const ReplayAssetSources& sources, const Sender<BackendCommand>& commands,
                  asset_events::MapTiles& event);

// Cells the renderer evicted count as neither requested nor received; then, with a replay open
// and a map loaded, one LoadMapTiles for each cell the scene needs that was not asked for yet.
void request_map_tiles(ReplaysState& replays, const Sender<BackendCommand>& commands);

}  // namespace vv
