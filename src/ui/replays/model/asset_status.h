#pragma once
// What the replay viewport says about its 3D data where the map would be: the map bake's step
// while it runs, why the map or a hero model could not be had, and what to do about it.
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "src/builds/catalog/catalog_records.h"
#include "src/records/asset_failure.h"
#include "src/records/assets.h"
#include "src/replays/viewport/projection.h"
#include "src/ui/replays/model/view_state.h"

namespace vv {

// The map's card (its bake under way, or why it failed), the hero models' card, or the card of
// the heroes and units that stand as plain figures because the lists do not name them.
enum class AssetCardKind : uint8_t { Map, Models, Figures };

struct ViewportAssetCard {
  AssetCardKind kind = AssetCardKind::Map;
  bool baking = false;  // else a failure
  // Baking: "Building the 3D map" ("Updating the 3D map" while another build's is drawn),
  // "Step {n} of {steps}: {step}", "{elapsed} so far" and the steps done as a fraction.
  std::string title;
  std::string step_text;
  std::string elapsed_text;
  float fraction = 0.0f;
  // A failure: the notice, and whether "Try again" is offered (it retries whatever failed for
  // the open replay: map, models and pictures).
  std::optional<AssetFailureNotice> notice;
  bool offer_retry = false;
};

// The cards over the viewport, top to bottom: the map's (its failure, else the bake under way),
// then the hero models' failure, then the heroes the hero list does not hold; each unless the
// player hid it, and none while a thumbnail is cut from the window's picture (or waits to be).
// Heroes are named as the minimap and the HUD name them (replay_hero_name of `heroes` and
// `catalog`). The hero models' card names the heroes whose models could not be made: "Bebop's 3D
// model unavailable", "3D models of A, B and C unavailable", "3D models of 5 heroes unavailable";
// says they stand in as plain figures; and keeps of the tool's failure its own words, without the
// export's model path ahead of them. Below a map card whose cause and action read the same, the
// models' card does not repeat them: its reason is kSameCauseText (then the heroes' sentence), it
// has no action, and its detail goes when it is the map's. The figures' card names the open
// replay's heroes that `heroes` (the list the models are made from) lacks once it holds any, so
// that no model is asked for them: "Hero 55 stands as a plain figure", "A and B stand as plain figures", "5
// heroes stand as plain figures", and says why; the units of NPC classes the lists do not name
// (ReplayTimeline::unit_class_names) are on it too, by their label (unit_class_label: "Base
// Defense Sentry stands as a plain figure", "4 kinds of unit stand as plain figures"), and why
// they have no model, never by the game's class.
std::vector<ViewportAssetCard> viewport_asset_cards(const ReplayViewState& view,
                                                    std::chrono::steady_clock::time_point now,
                                                    const std::map<uint32_t, HeroAsset>& heroes = {},
                                                    const BuildsCatalog* catalog = nullptr);

inline constexpr const char* kSameCauseText = "For the same reason as the 3D map above.";

// "Hide" on a card: hidden until its next failure, or the bake's until the next bake.
void hide_asset_card(ReplayViewState& view, const ViewportAssetCard& card);

// The tool's own words of an export failure "Source2Viewer-CLI {label} failed for {path}: {words}";
// any other text as it is.
std::string tool_words(const std::string& failure_text);

// Where the card goes in the viewport `r`: the free place (clear of `keep_off` and 12 points
// inside `r`) nearest the preferred one (centred across, its top at 40 % of the free height, or
// at the top while an older map is drawn), for the widest card from `width` down to 280 points
// in 40-point steps that has one (`height_for` gives a card's height at a width); else `compact`,
// one row of `compact_size`, in the same way; none when not even that fits anywhere.
struct AssetCardSpot {
  ScreenRect box;
  bool compact = false;
  bool brief = false;  // the title and the reason alone; the rest on hover
};
std::optional<AssetCardSpot> asset_card_spot(const ScreenRect& r, float width, const std::function<float(float)>& height_for,
                                             std::array<float, 2> compact_size, std::span<const ScreenRect> keep_off,
                                             bool prefer_top);

// The cards over the viewport keep their order top to bottom whatever lies over it (the note
// editor pushed the first card below the second, whose words point to the card "above"): the
// longest run of cards from the first that has a free place as one column, kCardStackGap apart,
// at the widest width from `width` down that has one (the place nearest the preferred one, as
// asset_card_spot), whole, else each with its title and reason alone (`brief_height_for`), so
// that no card of the column loses its reason while others stand whole; the rest each on its
// own as asset_card_spot (whole, then brief, then compact), clear of the cards before it and
// below them where it can be, elsewhere when only a row fits below. With `prefer_corner` the place preferred is the viewport's top
// left corner (asset_card_layout). One entry per card, none for one that has no place.
struct AssetCardSize {
  std::function<float(float)> height_for;
  std::array<float, 2> compact_size{};
  std::function<float(float)> brief_height_for{};  // empty: the card has no brief form
};
inline constexpr float kCardStackGap = 8.0f;
std::vector<std::optional<AssetCardSpot>> asset_card_stack(const ScreenRect& r, float width,
                                                           std::span<const AssetCardSize> cards,
                                                           std::span<const ScreenRect> keep_off, bool prefer_top,
                                                           bool prefer_corner = false);
// A viewport smaller than this in either side is a small window's: its cards are narrower.
inline constexpr float kSmallViewportWidth = 1100, kSmallViewportHeight = 600;
inline constexpr float kSmallViewportCardWidth = 360;
inline constexpr float kAssetCardWidth = 400;
// Where the cards of a viewport this large go: at most `width` wide, in its top left corner,
// off the middle where the followed hero and the fight around it are watched (the cards would
// stand over the heroes there), also while the sky alone is drawn.
struct AssetCardLayout {
  float width = kAssetCardWidth;
  bool prefer_corner = true;
};
AssetCardLayout asset_card_layout(float viewport_width, float viewport_height);

}  // namespace vv
