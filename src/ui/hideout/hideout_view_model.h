#pragma once
// Figures, texts and colours of the Hideout & History tab. No GUI code.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/api/api_records.h"
#include "src/api/asks_under_way.h"
#include "src/log_watcher/log_watcher_state.h"
#include "src/records/assets.h"
#include "src/replays/acquisition/history_view.h"
#include "src/ui/components/colors.h"
#include "src/ui/components/updating_words.h"
#include "src/ui/components/widgets.h"
#include "src/ui/hideout/history_tab_action.h"
#include "src/ui/hideout/match_sync_request.h"
#include "src/ui/hideout/showcase_state.h"

namespace vv::ui {

inline constexpr Rgba kIdleBlue{72, 224, 255};
inline constexpr Rgba kIdleGreen{52, 217, 123};
inline constexpr Rgba kIdleRed{255, 107, 122};
inline constexpr Rgba kIdleGold{255, 209, 71};
inline constexpr Rgba kIdleLight{244, 214, 218};
inline constexpr Rgba kIdleMuted{199, 153, 161};
inline constexpr Rgba kIdleWhite{255, 255, 255};
inline constexpr Rgba kIdleBackground{35, 7, 11};
inline constexpr Rgba kEmptyViewport{51, 11, 17};

// Max of lo and min(x, hi): never fails when the bounds cross.
inline float bound(float x, float lo, float hi) { return x < hi ? (x > lo ? x : lo) : (hi > lo ? hi : lo); }

// "{}:{:02}" of whole seconds.
std::string minutes_seconds(uint64_t seconds);

// ---- History card ----
struct HistoryCardLayout {
  bool narrow = false;
  float w = 0;  // content width, at least 340
  float x0 = 0, y0 = 0, R = 0, B = 0;
  float W1 = 0, W2 = 0, W3 = 0, W4 = 0, W5 = 0, G = 0;
  float x1 = 0, x2 = 0, x3 = 0, x4 = 0, x5 = 0, x6 = 0;
  float RL = 0, SR = 0, SL = 0, IL = 0, IR = 0, IW = 0;
};
// The columns of a card whose top-left is (x, y), `width` wide and 94 high.
HistoryCardLayout history_card_layout(float x, float y, float width);

struct EmptySlotStrip {
  int slots = 0;
  float size = 0;
};
EmptySlotStrip empty_item_slots(float items_width);

struct ItemStripLayout {
  size_t shown = 0;
  bool two_lines = false;
  float size = 0;     // icon side
  float top_gap = 0;  // two lines: space above the block
};
ItemStripLayout item_strip_layout(size_t item_count, float items_width, float column_height);

// A mini roster name cut to its character budget for `available` points, with "…" when cut.
std::string roster_name_fit(std::string_view name, float available);

std::string card_hover_text(uint64_t match_id);

// A row's boxes of items the item list does not know yet, after it was asked again for them
// (the assets service lacks a newer patch's items): their hover.
std::string items_unlisted_text(uint16_t unlisted);

// A row the community API has not stored yet: the line that says so, when it is asked again in
// words ("Asked again in 4 min", "Asking again now…", "Sync asks again"), the hover that says why,
// and the Unix second the words change (none: not with time alone).
inline constexpr const char* kUnstoredRowLine = "The community API has not stored this match yet";
struct UnstoredWhen {
  std::string words;
  std::optional<uint64_t> changes_at;
  bool operator==(const UnstoredWhen&) const = default;
};
UnstoredWhen unstored_row_when(const UnstoredRow& row, uint64_t now);
std::string unstored_row_hover(std::string_view when);
// What of the history rows' answer is still coming, and from whom: "Waiting for the community
// API: roster page 3 of 6, names…" ("Waiting up to 2 min for …" while the service is heard to be
// slow); once an ask gave up, what it gave up and when it is asked again: "The community API did
// not answer roster pages 1–4 of 4 within 1 min; asked again in 12 s, waiting up to 2 min."
// Empty when nothing is coming or given up. `changes_at`: the Unix second the words change.
struct RowsWaitingText {
  std::string text;
  std::optional<uint64_t> changes_at;
  bool asking = false;  // the words are of asks under way (not of one that gave up)
  bool operator==(const RowsWaitingText&) const = default;
};
RowsWaitingText history_rows_waiting_text(const HistoryRowsProgress& progress, uint64_t now);

// What the player's own asks wait for (the history and profile of service_waits_text) while they
// wait; once the profile's ask gave up on a slow service (`failure`, its gave_up_after), that,
// when it is asked again and how long it will wait: "The community API did not answer your
// match history within 1 min; asked again in 12 s, waiting up to 2 min." Empty when neither.
RowsWaitingText profile_waiting_text(const std::vector<ServiceWait>& waits, const std::optional<ServiceFailure>& failure,
                                     std::optional<uint64_t> asked_again_at, uint32_t next_limit_s, uint64_t now);

// What the pointer did to a history card in one frame, and the one action it makes: a roster
// name's profile, else what the replay column's button asked for, else the match on a press of
// the card, but not of the replay column, of a roster with names or over a roster name.
struct HistoryRowEvents {
  std::optional<uint32_t> roster_account;  // a roster name clicked
  bool roster_hovered = false;             // the pointer over a roster name that links
  HistoryTabSlot replay;
  bool card_clicked = false;
  bool pointer_in_replay = false;
  bool pointer_in_roster = false;  // over the rosters, with names in them
};
HistoryTabSlot history_row_action(const HistoryRowEvents& events, uint64_t match_id);
// A played match not yet in the history, as a player reads it: "Dynamo · Match #143414938 ·
// result pending · just now" (the hero from its title, the age from its key's last part).
std::string pending_row_label(const PendingLocalMatch& m);

// ---- Tab ----
struct TabColumns {
  float left = 0, right = 0, height = 0;
};
TabColumns tab_columns(float width, float height);
// Content width of the history column: max(Rw − 34, 340).
float history_content_width(float right_width);

// Removes requests 20 s after the request without a finish, or 1.2 s after the finish.
void prune_match_sync_requests(std::map<uint64_t, MatchSyncRequest>& requests, std::chrono::steady_clock::time_point now);
struct SyncIndicator {
  uint8_t status = 255;  // 255: no request
  double age_s = 0;
};
std::map<uint64_t, SyncIndicator> sync_indicators(const std::map<uint64_t, MatchSyncRequest>& requests,
                                                  std::chrono::steady_clock::time_point now);

// ---- What is known ----
// A value nobody knows yet.
inline constexpr std::string_view kUnknownValue = "\u2014";

// What the window knows of the selected account's profile: a figure is shown only when it came
// from an answer (of this run, or saved by an earlier one); one still missing is unknown ("—"),
// never a zero or "Unranked".
struct ProfileKnowledge {
  bool account_chosen = false;  // an account is chosen in Settings → Steam Profile
  bool answered = false;        // its profile answered in this run
  bool loading = false;         // a profile request is outstanding
  // The monotonic clock's now: a wait a failure named counts down to it.
  std::chrono::steady_clock::time_point now{};
};
// The profile answered in this run with every part: its zeros and its "Unranked" are facts.
bool profile_complete(const HistoryView& view, const ProfileKnowledge& known);

// The profile header's rank block.
struct ProfileHeaderTexts {
  std::string rank_label;  // "EST. RANK" for an estimate, else "RANK"
  std::string rank_name;   // the rank, "Unranked" when known to have none, else "—"
  std::string rank_color;  // "#RRGGBB"
  std::string matches;     // "1,234 matches"; "Loading…" or "—" while not known
  bool estimate = false;   // the rank is the service's estimate (its hover says so)
  bool loading = false;    // a spinner beside the block
  bool operator==(const ProfileHeaderTexts&) const = default;
};
ProfileHeaderTexts profile_header_texts(const HistoryView& view, const ProfileKnowledge& known);

// What the history column says when it has no row to show: why, and what to do.
struct HistoryEmptyCard {
  std::string title;
  std::string body;  // may be empty
  bool spinner = false;
  bool operator==(const HistoryEmptyCard&) const = default;
};
// A failure's named wait is said as what is left of it at `known.now`.
HistoryEmptyCard history_empty_card(const HistoryView& view, const ProfileKnowledge& known);
// How soon the card's words change by themselves (a named wait counting down), if they do.
std::optional<std::chrono::milliseconds> history_card_changes_in(const HistoryView& view, const ProfileKnowledge& known);

// ---- Recent form ----
Rgba win_rate_colour(float percent);
float recent_form_block_width(float content_width);
struct RecentFormTexts {
  std::string header = "RECENT FORM  \u00b7  LAST 10";
  std::string win_rate, wins, losses, empty_form;
  Rgba win_rate_colour;  // muted with no games: no win rate to judge
  std::string kda_header, kda, averages;
};
// Without rows the figures are "—" unless the profile is complete (then 0W – 0L); no KDA
// without a game.
RecentFormTexts recent_form_texts(const HistoryView& view, const ProfileKnowledge& known);

// ---- Showcase ----
void drag_showcase_camera(ShowcaseState& s, float dx, float dy);
void scroll_showcase_camera(ShowcaseState& s, float scroll);
void reset_showcase_camera(ShowcaseState& s);

struct Region {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  float width() const { return x1 - x0; }
  float height() const { return y1 - y0; }
};
struct ShowcaseLayout {
  Region profile_row;
  Region centre_message;
  Region hero_chip;
  Region reset_row;
  float reset_width = 0;
  std::optional<Region> recent_list;  // with at least one entry
};
ShowcaseLayout showcase_layout(float left, float top, float width, float height, size_t recent_entries,
                               bool loading_or_moved);
struct PickerPlacement {
  float x = 0, y = 0, height = 0;
};
PickerPlacement hero_picker_placement(float left, float top, float bottom, size_t hero_count);
// Alpha of the fade-in cover for progress g (0: nothing to draw).
uint8_t fade_in_alpha(float progress);
std::string entering_hideout_text(std::string_view hero_name);
// What the hideout waits for, once a wait has run kHideoutWaitTold: the stage's map and the
// hero's model, each made from the game's files when no copy of this game build is kept, with
// how long so far and when the export is stopped. One line for each that waits that long.
inline constexpr std::chrono::seconds kHideoutWaitTold{5};
struct HideoutWaits {
  std::optional<std::chrono::seconds> stage;  // how long the stage has been waited for, while it is
  std::optional<std::chrono::seconds> hero;   // the same for the hero's model
  std::string hero_name;                      // the hero being brought in
};
std::vector<std::string> hideout_wait_lines(const HideoutWaits& waits);
// The waits of the showcase at `now`: the stage while it loads, the hero while the one asked for
// is not the one standing.
HideoutWaits showcase_waits(const ShowcaseState& showcase, std::string hero_name,
                            std::chrono::steady_clock::time_point now);

// What the hideout's centre says when there is no 3D hideout to show, instead of its spinner:
// why, and what to set. The 3D hideout is built from the game's files by Source2Viewer-CLI.
struct HideoutStageNotice {
  std::string title;
  std::string body;           // the cause in a player's words and what to do
  std::string detail;         // the failure's own text, muted; may be empty
  std::optional<uint8_t> settings_page;  // a button to that Settings page (Paths & Launch, Replays & Storage)
  std::string button;
  bool operator==(const HideoutStageNotice&) const = default;
};
// Why there is no 3D hideout (asset_failure_notice of "3D hideout"): the folder or the tool not
// set is said at once, before any answer; else `error`, the stage's or the hero's failure, if any.
std::optional<HideoutStageNotice> hideout_stage_notice(bool game_dir_set, bool s2v_ready, const AssetFailure* error);
// Why the hideout has no hero to show once none can come: no hero is awaited and the one to
// show (if any) is not in the hero list; the list is empty, lacks the chosen hero, or holds no
// hero that can be picked. None while a hero is listed or awaited.
std::optional<HideoutStageNotice> hideout_hero_notice(bool hero_awaited, bool hero_set, bool hero_listed,
                                                      bool hero_list_empty);
std::string games_text(uint32_t games);
// The showcase hero's figures ("54.0% WR", "12 Games", "2.31 KDA"): "—" for what is not known,
// no win rate or KDA without a game.
struct HeroChipFigures {
  std::string win_rate, games, kda;
  bool games_known = false;
  bool operator==(const HeroChipFigures&) const = default;
};
HeroChipFigures hero_chip_figures(const HistoryView& view, const ProfileKnowledge& known);
// Start angle of the sync icon in radians.
float sync_icon_angle(const SyncIndicator& indicator);
std::string_view sync_status_text(uint8_t status);
Rgba outcome_colour(uint8_t outcome);

// The hero picker's entries from the profile's hero list, in its order.
std::vector<HeroPickerEntry> hero_picker_entries(const std::vector<ProfileHeroRow>& hero_list,
                                                 const std::map<uint32_t, HeroAsset>& hero_assets);

// ---- Profile card ----
// The profile card's mode: a ConfigMode's number, or this when no preset was applied in the
// Deadlock folder.
inline constexpr uint8_t kNoConfigMode = 3;
std::string_view config_mode_label(uint8_t mode);
// `not_in_place`: the chip's words when the game folder no longer holds the mode (empty: it does).
std::string profile_card_hover(uint8_t mode, bool bridge_ready, std::string_view not_in_place = {});
std::string profile_name_text(std::string_view persona_name);
// What a click on the profile card opens: Settings on Steam Profile while no profile is chosen
// ("Select Profile"), else Settings where it was left.
HistoryTabAction profile_card_action(std::string_view persona_name, bool account_chosen);
std::string matches_text(uint32_t total_games);
// 0 none, 1 in queue, 2 pre-match, 3 in match; 0 while the match shown is over (match_view_over:
// an opened one, or one the game no longer writes to its log).
uint8_t profile_status_kind(uint8_t phase, bool match_over);
float profile_card_width(float region_width, bool idle_resting);

struct StatusTransitionRecord {
  double start = 0;
  uint8_t shown = 0;
  uint8_t target = 255;  // 255: no record
};
struct StatusTransitionFrame {
  uint8_t kind_drawn = 0;
  float offset = 0;
  float opacity = 1;
  bool running = false;
};
// One frame of the status column's slide; updates the record.
StatusTransitionFrame step_status_transition(StatusTransitionRecord& record, uint8_t kind, double now);

// ---- Lobby status strip ----
struct PresetLook {
  std::string_view text;
  Rgba colour;
};
PresetLook preset_look(uint8_t index);
// The colour at the strip opacity (alpha 0: fully transparent).
Rgba at_opacity(Rgba c, float opacity);
uint8_t lobby_button_fill_alpha(float opacity);
std::string queue_strip_text(std::optional<uint64_t> queue_started_at, int64_t now_unix);
std::string lobby_status_text(const LogWatcherState& live);
std::string prematch_strip_text(const LogWatcherState& live, const std::optional<std::string>& region);
std::string prematch_roster_text(const LogWatcherState& live);
std::string lobby_button_hover(const LogWatcherState& live);
std::string in_match_strip_text(const LogWatcherState& live, const std::optional<std::string>& region);

}  // namespace vv::ui
