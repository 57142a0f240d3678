#pragma once
// The hideout scene behind the main views: its stage and its hero model are asked of the backend
// here, and the answers about them are applied here.
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>

#include "src/protocol/channel.h"
#include "src/protocol/commands.h"
#include "src/protocol/studio_events.h"
#include "src/records/assets.h"
#include "src/ui/hideout/hideout_state.h"
#include "src/ui/hideout/hideout_view_model.h"
#include "src/ui/replays/room_watch.h"

namespace vv {

// What the scene's requests are made from.
struct HideoutSceneInputs {
  // A match view holds the central view, or the automated live wait runs: nothing is asked.
  bool held_back = false;
  std::optional<std::filesystem::path> game_dir;
  std::optional<std::filesystem::path> s2v_cli_location;
  std::optional<std::filesystem::path> blender_location;
  // The profile's favourite hero, shown when no hero is chosen; `favorite_known` once the
  // profile has answered (or there is no account), so that a missing one is missing for good.
  std::optional<uint32_t> favorite_hero;
  bool favorite_known = false;
  const std::map<uint32_t, HeroAsset>* hero_assets = nullptr;
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();  // when the asks go out
};

// The hero the showcase shows: the chosen one, else the profile's favourite, else, once the
// favourite is known to be missing (or is not in the hero list), the first hero of the hero
// picker (player-selectable, not disabled, first by name). Before the hero list has any hero,
// the chosen or favourite one as it stands. `awaited` while that may still change: the hero
// list, or the profile without a favourite, has not answered.
struct ShowcaseHero {
  std::optional<uint32_t> id;
  bool awaited = false;
  bool operator==(const ShowcaseHero&) const = default;
};
ShowcaseHero showcase_hero(std::optional<uint32_t> chosen, std::optional<uint32_t> favorite, bool favorite_known,
                           const std::map<uint32_t, HeroAsset>& heroes, bool hero_list_answered);

// Never blocks. Does nothing while held back. Otherwise asks for the stage once per cycle (the
// game folder known, else the stage's failure is NoGameFolder; the cycle ends with a failure
// answer) and for the showcase hero's model (showcase_hero) when that hero is in the catalogue
// and not the one asked for last. A game folder other than the one the stage was asked from
// starts a new cycle (restart_hideout_scene): the stage follows a folder changed while the
// program runs. A closed command channel drops the command and keeps the flags.
void start_hideout_scene_load(HideoutState& hideout, const HideoutSceneInputs& in,
                              const Sender<BackendCommand>& commands);

// The hideout is shown again after a view without it: the stage and the hero shown are asked
// for again at the next start with the files they came from, so that a game update since is
// followed, and what is shown stays (nothing is loaded again) while it is of the build now.
// Nothing while either is still asked for.
void recheck_hideout_scene(HideoutState& hideout);

// While the stage's failure, or the hero's, is a full disk (look_for_room, each watched on its
// own): once the folder it named has the room it needed, that failure goes (the hero is to be
// asked for again) and `returned` says to start the scene load now; `next` is the nearer look.
RoomLook retry_stage_when_room_returns(HideoutState& hideout, std::chrono::steady_clock::time_point now,
                                       const FreeRoom& free_room);

// The 3D caches were rebuilt: the next start asks for the stage and the hero again; what is
// drawn stays until they arrive.
void restart_hideout_scene(HideoutState& hideout);

// The stage arrived: loaded and handed to the viewport (an answer without a scene keeps the one
// shown); no longer loading unless a later ask (of another game folder) is still out.
void apply_result(HideoutState& hideout, studio_events::ShowcaseSceneReady& event);
// The stage failed: neither requested nor loading, so the next start asks again; its failure
// is kept for the view until then. The failure of an ask a later one replaced is dropped.
void apply_result(HideoutState& hideout, studio_events::ShowcaseSceneFailed& event);
// The studio hero install: an extracted hero model for the requested hero, at `now`; an answer
// without a model keeps the hero shown.
void apply_result(HideoutState& hideout, studio_events::StudioHeroReady& event, std::chrono::steady_clock::time_point now);
// A hero extraction's failure; dropped while a later ask (another hero, another game folder) is out.
void apply_result(HideoutState& hideout, studio_events::StudioHeroFailed& event);

// ---- The stage card ----

// The hero whose model stands on the stage: the one installed last, while the stage is painted
// (a hero asked for later stands there only once its model is installed).
std::optional<uint32_t> hero_on_stage(const ShowcaseState& s);

// The card over the stage (hideout_stage_notice), naming the heroes when a hero's model failed:
// "{asked} could not be shown", and "{shown} stays in the Hideout." ahead of the cause when
// another hero stands on the stage. No game folder is said at once; what else is missing (the
// game's files, the tool) is said as the stage's or the hero's answer names it, by the one
// judge the replay's cards have too (asset_sources_failure), so both name the same cause, and
// a stage kept from before stands without a card though the tool has gone.
std::optional<ui::HideoutStageNotice> hideout_stage_card(bool game_dir_set, const ShowcaseState& s,
                                                         const std::map<uint32_t, HeroAsset>& heroes);

// Where the hero's model is drawn in `area` (the painted rectangle) by the orbit `view`: its box
// (min x, y, z, max x, y, z) as the studio's perspective (vertical field of view, the area's
// aspect) projects it; none when a corner is behind the eye.
std::optional<ui::Region> hero_screen_rect(const StudioViewParams& view, const std::array<float, 6>& box,
                                           const ui::Region& area);

// Where a card of `height_for(width)` points goes in `area`: with no model, centred across and
// starting just above the middle; with one, in the first free place above, right of, left of
// or below `model` (10 points clear of it) that keeps off `keep_off` and is at least 150 wide,
// at most 340. When none is free the card is `compact` (its title on one line, 24 high) in the
// first such place, else just above the last `keep_off` region (the hero chip).
struct StageCardPlace {
  ui::Region box;
  bool compact = false;
};
StageCardPlace stage_card_place(const ui::Region& area, std::span<const ui::Region> keep_off,
                                const std::optional<ui::Region>& model, const std::function<float(float)>& height_for);

}  // namespace vv
