#pragma once
// The thin ImGui layer of the Hideout & History tab: history cards, recent form header, showcase
// column and profile card. Each draws in the current ImGui window and reports the user's action.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "src/log_watcher/log_watcher_state.h"
#include "src/platform/gui_context.h"
#include "src/replays/acquisition/history_view.h"
#include "src/ui/components/widgets.h"
#include "src/ui/hideout/showcase_state.h"
#include "src/ui/hideout/hideout_view_model.h"
#include "src/ui/hideout/history_tab_action.h"
#include "src/ui/hideout/hideout_view_model.h"

namespace vv::ui {

// Where a history card's parts go and what they show, measured (in the current ImGui font and
// the program's faces) and placed before anything is drawn, in screen coordinates. From the
// left: a result strip, the result column, the hero's portrait and column, the items, the two
// rosters (when the card is wide enough) and the replay column.
struct RowText {
  std::string text;
  ImVec2 at;  // drawn on whole pixels
  float size = 10;
  Rgba colour;
  ImFont* font = nullptr;  // none: the current font
};
struct HistoryRowLayout {
  ImVec2 min, max;  // the card
  float width = 0;
  HistoryCardLayout columns;
  Rgba result_colour;
  std::vector<RowText> result_texts;  // mode, duration, "victory" or "defeat", the date
  std::string initials;               // the portrait's fallback
  std::string hero_updating_tip;      // set: the portrait is a box saying the hero list is updating
  std::vector<RowText> hero_texts;    // hero, K/D/A, the ratio, souls, "souls"
  // The items: empty slots while they are unknown, a line when none were recorded, else icons,
  // then a box for each item the item list lacks while it is asked again (with why, on hover).
  std::vector<ImVec2> empty_slots;
  float slot_size = 0;
  std::optional<RowText> no_items;
  std::vector<ImVec2> item_at;
  std::vector<ImVec2> updating_at;
  std::string updating_tip;
  // In place of the items and rosters of a match the community API has not stored yet: that it
  // has not, and when it is asked again (with why, on hover).
  std::vector<RowText> unstored;
  std::string unstored_tip;
  bool rosters = false;  // the two mini rosters, friendly then enemy
  ImVec2 friendly_min, friendly_max, enemy_min, enemy_max;
  // The replay column: Watch, Not Ready or Replay as a button (with a line beneath it), or
  // "Fetching" beside a spinner.
  struct Button {
    std::string label;
    ButtonStyle style;
    ImVec2 at, size;
    std::string hover;
    HistoryTabAction action;
    std::optional<RowText> below;
  };
  std::optional<Button> replay_button;
  std::optional<ImVec2> spinner_at;
  std::optional<RowText> fetching;
  std::string fetching_tip;  // how far the download has come
};
// `unlisted`: of the row's items, how many the item list does not know yet (items_unlisted_text).
HistoryRowLayout history_row_layout(ImVec2 at, const HistoryMatchRow& row, float width, uint16_t unlisted = 0);
// Draws a layout made at the cursor this frame, leaving the cursor under the card; what the
// pointer did to it.
HistoryRowEvents draw_history_row_layout(const HistoryRowLayout& layout, const HistoryMatchRow& row,
                                         const TextureStore& textures);

// One history card `width` wide and 94 high at the cursor: its layout, its drawing, and the
// action of what the pointer did.
HistoryTabSlot draw_history_row(const HistoryMatchRow& row, const TextureStore& textures, float width,
                                uint16_t unlisted = 0);

// The recent form header in a region `content_width` × 74 at the cursor.
void draw_recent_form_panel(float content_width, const HistoryView& view, const ProfileKnowledge& known,
                            HistoryTabSlot& slot);

// The right column: header, separator and cards or the empty state.
void draw_history_column(float width, float height, const HistoryView& view, const ProfileKnowledge& known,
                         const TextureStore& textures, HistoryTabSlot& slot,
                         const std::map<uint64_t, uint16_t>* items_unlisted = nullptr);

// What the profile card shows besides the live state.
struct ProfileCardInputs {
  uint32_t account_id = 0;
  std::string persona_name;
  uint8_t config_mode = 0;
  bool bridge_ready = false;
  ProfileKnowledge known;
  std::string config_badge = {};  // the chip's words when the folder no longer holds the mode; empty: in place
};

struct ShowcaseInputs {
  const HistoryView& view;
  const ProfileCardInputs& profile;
  const LogWatcherState& live;
  const TextureStore& textures;
  const std::map<uint32_t, HeroAsset>& hero_assets;
  const std::map<uint64_t, SyncIndicator>& sync;
  std::optional<uint32_t> hero_shown;
  bool favourite = false;
  int64_t now_unix = 0;
  bool game_dir_set = false;  // without it the centre says why there is no 3D hideout
  // Said in the centre after the stage's own notice: why no hero can be shown.
  std::optional<HideoutStageNotice> hero_notice;
};

// The left column `width` × `height` at the cursor.
void draw_hideout_showcase(platform::GuiContext& gui, float width, float height, ShowcaseState& scene,
                           const ShowcaseInputs& in, bool& hero_picker_open, HistoryTabSlot& slot);

// The profile card row in `region` (screen coordinates).
void draw_profile_card(platform::GuiContext& gui, Region region, const ProfileCardInputs& profile,
                       const HistoryView& view, const LogWatcherState& live, const TextureStore& textures,
                       int64_t now_unix, HistoryTabSlot& slot);

// The name row with its caret in `width`, the name ending in "…" when it is longer; true when
// clicked.
bool draw_name_caret(std::string_view text, float width);

// The status column beside the avatar.
struct LobbyStripInputs {
  std::string name;
  float name_width = 0;  // room for the name and its caret
  std::string hover;
  float strip_width = 0;
  uint8_t strip_state = 0;
  float strip_offset = 0;
  float strip_opacity = 1;
  uint8_t preset_index = 0;
  std::string preset_text;  // the mode no longer in place, in words; empty: the preset's own name
  bool bridge_ready = false;
  int64_t now_unix = 0;
};
void draw_lobby_status_card(const LobbyStripInputs& in, const LogWatcherState& live, bool& clicked, bool& hovered,
                            HistoryTabSlot& slot);

}  // namespace vv::ui
