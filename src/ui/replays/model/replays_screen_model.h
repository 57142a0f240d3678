#pragma once
// The replays screen's choices without the GUI: placeholder texts, keyboard shortcuts, speed
// steps, the playback clock, camera jumps and the tool row's effects.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "src/builds/catalog/catalog_records.h"
#include "src/ui/replays/model/library_action.h"
#include "src/ui/replays/model/view_state.h"

namespace vv {

using ReplayActions = std::vector<ReplayLibraryAction>;

inline constexpr char kLoadingTitle[] = "Parsing Deadlock Replay...";
inline constexpr char kLoadingHint[] = "First open indexes all ticks + kills into a fast binary cache (~2s).";
inline constexpr char kNoReplayTitle[] = "No Replay Active";
inline constexpr char kNoReplayHint[] = "Download and open any match replay directly from Hideout & History.";
inline constexpr char kBackToHideout[] = "\u2190 Back to Hideout & History";
inline constexpr char kBack[] = "\u2190 Back";

inline constexpr std::array<float, 6> kSpeedSteps{0.25f, 0.5f, 1.0f, 2.0f, 4.0f, 8.0f};
// Nearest step; a tie goes to the slower one.
size_t nearest_speed_index(float speed);
float speed_step_down(float speed);
float speed_step_up(float speed);
// "0.25×", "0.5×", "1×" … "8×".
std::string speed_chip_label(float step);

// The longest time step a frame takes: a longer gap between frames is a stall (the window
// dragged, hidden or stopped), after which the replay goes on from about where it was.
inline constexpr float kPlaybackStallSeconds = 0.5f;
// The clock step of a frame while playing: the real time since the last frame `dt` (negative or
// not finite: 0), at most kPlaybackStallSeconds, times the speed, so replay time follows the
// wall clock at any frame rate.
void advance_playback_clock(ReplayViewState& view, float dt);

// Fills the ability descriptions once, from the catalog's heroes.
void fill_ability_descriptions(ReplayViewState& view, const BuildsCatalog* catalog);
// Adds the slot's hero tab when missing and selects it.
void open_hero_tab(ReplayViewState& view, uint8_t slot);

// A saved camera taken by the view: mode, eye and angles (pitch within ±85); the slots only
// when they name a player slot (below 12).
void apply_camera_bookmark(ReplayViewState& view, const CameraBookmark& camera);
// The view's current camera as a bookmark.
CameraBookmark current_camera(const ReplayViewState& view);
// Follows a slot (below 12 only): followed and selected slot, and the follow camera.
void follow_slot(ReplayViewState& view, uint8_t slot);

// The keys of one frame, taken before anything consumes them.
enum class ReplayViewKey : uint8_t {
  Space, F, F3, Left, Right, LeftBracket, RightBracket, P, T, V, Escape, Z,
  Digit1, Digit2, Digit3, Digit4, Digit5, Digit6,
};
struct KeyFrame {
  std::vector<ReplayViewKey> pressed;  // repeats included
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool tab_held = false;
  bool focus = false;  // a text field has keyboard focus
};
struct KeyOutcome {
  bool consume_tab = false;
  bool consume_shift_tab = false;
};
KeyOutcome apply_replay_keys(ReplayViewState& view, const KeyFrame& keys, ReplayActions& actions);

// Placeholder buttons.
void loading_back_clicked(ReplayViewState& view, ReplayActions& actions);
void no_replay_back_clicked(ReplayViewState& view, ReplayActions& actions);
// The four fields cleared whenever no replay is shown.
void clear_hover_state(ReplayViewState& view);

// Tool row.
struct StrokeColour {
  const char* name;
  std::array<uint8_t, 4> rgba;
};
inline constexpr std::array<StrokeColour, 7> kStrokeColours{{
    {"Gold", {255, 209, 71, 255}},
    {"Crimson", {255, 76, 94, 255}},
    {"Cyan", {72, 224, 255, 255}},
    {"Emerald", {52, 217, 123, 255}},
    {"White", {255, 255, 255, 255}},
    {"Orange", {255, 152, 56, 255}},
    {"Violet", {206, 147, 255, 255}},
}};
struct StrokeWidth {
  const char* label;
  float width;
};
inline constexpr std::array<StrokeWidth, 4> kStrokeWidths{{{"S", 2.5f}, {"M", 5.0f}, {"L", 9.0f}, {"XL", 15.0f}}};

// What the tool row shows in its width: the widths it measured and the room it has (from the
// row's left edge to its right one). Until everything fits it gives up, in this order: the long
// tool texts for short ones ("+ Note", the eraser's short hint), the match badge, the four
// stroke-width chips for one that steps through them, and the eraser's hint (then only in the
// Eraser chip's tooltip).
struct ToolbarWidths {
  float fixed = 0;     // Back, the camera and tool selectors, the gaps, the scene toggles
  float badge = 0;     // the match badge and its gap
  float extras = 0;    // the tool's own row (swatches, widths, Undo, Clear, "+ Add Note Here", hint)
  float short_saving = 0;  // what the short texts save
  float widths_saving = 0;  // what the one stepping width chip saves
  float hint = 0;      // the eraser's short hint and its gap (0 for the other tools)
};
struct ToolbarFit {
  bool short_texts = false;
  bool badge = true;
  bool one_width_chip = false;
  bool hint = true;
  bool operator==(const ToolbarFit&) const = default;
};
ToolbarFit toolbar_fit(const ToolbarWidths& w, float room);
// The stroke width after `width` in kStrokeWidths (after the last, the first).
float next_stroke_width(float width);

void toolbar_back_clicked(ReplayViewState& view, ReplayActions& actions);
// The camera selector's new value (1 free camera).
void camera_choice_changed(ReplayViewState& view, uint8_t value);
void undo_clicked(ReplayViewState& view, ReplayActions& actions);
void clear_clicked(ReplayViewState& view, ReplayActions& actions);
void add_note_clicked(ReplayViewState& view);
// "Match #{}", or the map name without a match id.
std::string match_badge_text(const ReplayTimeline& timeline);
// The 3D models badge: the heroes drawn with a model of the heroes the replay draws (those the
// hero list lacks stand as plain figures and count among them), and whether every one has a model.
struct ModelsBadge {
  std::string text;
  bool complete = false;
};
std::optional<ModelsBadge> models_badge(const ReplayViewState& view);

}  // namespace vv
