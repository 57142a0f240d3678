/*
 * Draws the replay's timeline bar each frame: a row of clickable kill, drawing and note markers, a
 * scrub track with its playhead, and a row of playback controls. One set of kill markers, gathered
 * per frame, feeds both the marker row and the counter beside the kill scope selector. Clicks
 * change the shared ReplayViewState in place: a marker leaves a pending jump that is applied after
 * the marker loops, the track writes the current time, and the buttons set play, speed and scope.
 * Order matters, since each hover or active test asks about the ImGui item submitted last.
 */
#include "src/ui/replays/timeline.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>

#include "src/ui/replays/widgets/replay_widgets.h"
#include "src/ui/replays/model/timeline_model.h"

namespace vv::ui {
namespace {

constexpr Rgba kRowFill{28, 5, 8};
constexpr Rgba kKillYellow{255, 196, 70};
constexpr Rgba kCyan{72, 224, 255};

void badge(const char* text, Rgba text_colour, Rgba border, Rgba fill) {
  framed_badge(text, 10.5f, text_colour, border, fill);
}

void player_row(const char* caption, Rgba caption_colour, const SlotLabels& labels, float tile, const char* fallback,
                std::optional<Rgba> tint, float size, Rgba text, const TextureStore& textures) {
  sized_label(caption, 11.0f, caption_colour);
  ImGui::SameLine(0, 6.0f);
  icon_tile(textures, labels.texture_key, tile, tile, fallback, tint, false);
  ImGui::SameLine(0, 6.0f);
  sized_label(fmt::format("{} ({})", labels.player, labels.hero), size, text);
}

// One clickable marker rectangle; true when clicked. `hovered` reports the hover.
bool marker_button(const char* salt, size_t index, ImVec2 min, ImVec2 max, bool& hovered) {
  // Placing the button by absolute position moves the layout cursor; timeline_bar puts it back
  // once all the markers are done.
  ImGui::SetCursorScreenPos(min);
  // Every marker button has the label "##m", so the salt keeps the kinds of marker apart and the
  // index the markers of one kind.
  ImGui::PushID(salt);
  ImGui::PushID(static_cast<int>(index));
  const bool clicked = ImGui::InvisibleButton("##m", ImVec2(max.x - min.x, max.y - min.y));
  ImGui::PopID();
  ImGui::PopID();
  // PopID does not change the last item, so this still asks about the button above.
  hovered = ImGui::IsItemHovered();
  if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  return clicked;
}

ButtonStyle chip_style(bool on) {
  ButtonStyle s{11.0f, on ? kDarkText : kPaleText, on ? kWhite : kRowFill, kDarkRedBorder, 1.0f, 4.0f};
  s.hand_cursor = true;
  return s;
}

// The gap between the bar's rows: the toolkit's item spacing and 4 points.
float row_gap() { return ImGui::GetStyle().ItemSpacing.y + 4.0f; }

}  // namespace

// Adds up the rows as timeline_bar lays them out, so a height changed there must be changed here
// too. With an item spacing of 4 and a frame height of 20, the gap is 8 and the bar 26 + 8 + 16 +
// 8 + 20 = 78 points high.
float timeline_bar_height() { return 26.0f + row_gap() + 16.0f + row_gap() + ImGui::GetFrameHeight(); }

// The badge is chosen in order: `death` wins when `focus_kill` is set as well, and a kill with
// neither flag reads as an elimination.
void event_marker_tooltip(const KillEvent& kill, bool death, bool focus_kill, const ReplayTimeline& timeline,
                          const std::map<uint32_t, HeroAsset>& heroes, const TextureStore& textures) {
  // A height of 0 lets ImGui fit the card to its rows; only the width is fixed.
  ImGui::SetNextWindowSize(ImVec2(340, 0));
  ImGui::BeginTooltip();
  if (death) badge("DEATH", kRedText, {235, 92, 108}, premul(92, 18, 28, 225));
  else if (focus_kill) badge("KILL", kGreen, {44, 178, 104}, premul(16, 62, 38, 220));
  else badge("ELIMINATION", kWhite, kDarkRedBorder, kRowFill);
  ImGui::SameLine(0, 6.0f);
  sized_label(replay_clock_text(timeline, kill.time_s), 11.5f, kWhite);
  if (kill.first_blood) {
    ImGui::SameLine(0, 6.0f);
    badge("FIRST BLOOD", kGold, {225, 180, 52}, premul(74, 52, 14, 225));
  }
  if (kill.killfeed_gold > 0) {
    ImGui::SameLine(0, 6.0f);
    sized_label(fmt::format("+{} souls", kill.killfeed_gold), 10.5f, kGold);
  }
  space(5.0f);
  // The killer slot is optional. Without one there is no player to look up, so a fixed text stands
  // in the row.
  if (kill.killer_slot) {
    player_row("Killer:", kGreen, slot_player_labels(timeline.players, heroes, *kill.killer_slot), 18.0f, "K", kGreen,
               11.5f, kWhite, textures);
  } else {
    sized_label("Killer:", 11.0f, kGreen);
    ImGui::SameLine(0, 6.0f);
    sized_label("Objective / Trooper", 11.5f, kPaleText);
  }
  player_row("Killed:", kRedText, slot_player_labels(timeline.players, heroes, kill.victim_slot), 18.0f, "V", kRedText,
             11.5f, kWhite, textures);
  space(3.0f);
  sized_label("Assists:", 11.0f, kGold);
  // With no assisters the loop below draws nothing, so this text completes the row.
  if (kill.assister_slots.empty()) {
    ImGui::SameLine(0, 6.0f);
    sized_label("Solo kill (None)", 11.0f, kMutedText);
  }
  for (uint8_t slot : kill.assister_slots) {
    const SlotLabels l = slot_player_labels(timeline.players, heroes, slot);
    const std::string text = fmt::format("{} ({})", l.player, l.hero);
    const float need = 16.0f + 6.0f + text_extent(text, 11.0f).x;
    if (ImGui::GetContentRegionAvail().x > need + 12.0f) ImGui::SameLine(0, 6.0f);
    icon_tile(textures, l.texture_key, 16.0f, 16.0f, "A", std::nullopt, false);
    ImGui::SameLine(0, 4.0f);
    sized_label(text, 11.0f, kPaleText);
  }
  space(4.0f);
  sized_label("Click marker to jump 3s before", 10.0f, kMutedText);
  ImGui::EndTooltip();
}

// Sets the counter and the selector at the right end of the row already begun; an item must stand
// before it on that row, as SameLine goes back to the last item's line.
void kill_scope_selector(ReplayViewState& view, const KillMarkers& counts) {
  const std::vector<SegmentOption> options{{0, "My K/D"}, {1, "Followed"}, {2, "All Kills"}};
  const std::string counter = kill_counter_text(counts);
  const bool hint = show_followed_hint(view, counts);
  // The whole width is needed before the first label is placed. The gaps of 6 are those of the
  // SameLine calls below, so the two must change together.
  float total = segmented_selector_width(options) + 6.0f + text_extent(counter, 11.0f).x;
  if (hint) total += 6.0f + text_extent(kFollowedBadge, 10.0f).x;
  const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
  ImGui::SameLine(0, 0);
  // Right-aligned, but at least 8 points after the last control. With the right edge at 1000 and a
  // total of 300 the group starts at 700; if the controls end at 720 it starts at 728 instead.
  ImGui::SetCursorScreenPos(ImVec2(std::max(ImGui::GetCursorScreenPos().x + 8.0f, right - total),
                                   ImGui::GetCursorScreenPos().y));
  if (hint) {
    sized_label(kFollowedBadge, 10.0f, kMutedText);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", kFollowedHint);
    ImGui::SameLine(0, 6.0f);
  }
  sized_label(counter, 11.0f, kPaleText);
  ImGui::SameLine(0, 6.0f);
  segmented_selector("kill_scope", options, view.kill_scope);
}

// Dereferences view.timeline without a test, so it may be called only while a timeline is loaded;
// timeline_bar returns early otherwise.
void playback_controls(ReplayViewState& view, float dur, const KillMarkers& counts) {
  ButtonStyle play{12.0f, kDarkText, view.playing ? kWhite : kGold, {}, 0.0f, 4.0f};
  play.min_size = ImVec2(56, 24);
  if (styled_button(view.playing ? "Pause##play" : "Play##play", play).clicked) view.playing = !view.playing;
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Play / Pause (Space)");
  ImGui::SameLine();
  if (secondary_button("-5s").clicked) minus_five_clicked(view);
  ImGui::SameLine();
  if (secondary_button("+5s").clicked) plus_five_clicked(view);
  ImGui::SameLine(0, 6.0f + ImGui::GetStyle().ItemSpacing.x);
  // Handled before the chips are drawn, so they show the slower speed in this same frame; a click
  // on Fast, which comes after them, shows on the next one.
  if (secondary_button("Slow").clicked) view.playback_speed = speed_step_down(view.playback_speed);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Speed down ([)");
  for (float step : kSpeedSteps) {
    ImGui::SameLine(0, 4.0f);
    const std::string label = speed_chip_label(step) + "##speed";
    // Speeds are floats, so a chip counts as chosen within 0.01 of its step. A speed farther than
    // that from every step lights no chip.
    if (styled_button(label.c_str(), chip_style(std::fabs(view.playback_speed - step) < 0.01f)).clicked)
      view.playback_speed = step;
  }
  ImGui::SameLine(0, 4.0f);
  if (secondary_button("Fast").clicked) view.playback_speed = speed_step_up(view.playback_speed);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Speed up (])");
  ImGui::SameLine(0, 8.0f + ImGui::GetStyle().ItemSpacing.x);
  sized_label(playback_clock_text(match_clock_at(*view.timeline, view.current_time_s), match_clock_at(*view.timeline, dur)),
              12.5f, kWhite);
  kill_scope_selector(view, counts);
}

void timeline_bar(platform::GuiContext& gui, ReplayViewState& view, const std::map<uint32_t, HeroAsset>& heroes,
                  const TextureStore& textures) {
  if (!view.timeline) return;
  const ReplayTimeline& tl = *view.timeline;
  const float dur = timeline_dur(tl);
  const KillMarkers kills = collect_kill_markers(view);
  // Read before the push below sets the vertical spacing to 0; read after it, the gap would be 4
  // points flat and the bar would no longer match timeline_bar_height.
  const float gap = row_gap();
  // With no vertical spacing, rows follow each other exactly and the Dummy items of height `gap`
  // make up the whole distance between them.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8.0f, 0.0f));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 row_min = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  const float x0 = row_min.x, x1 = row_min.x + width;
  const ImVec2 row_max(x1, row_min.y + 26.0f);
  ImGui::Dummy(ImVec2(width, 26.0f));
  // The marker buttons move the cursor about the row, so the place below the row is kept here and
  // restored after the loops.
  const ImVec2 after_row = ImGui::GetCursorScreenPos();
  dl->AddRectFilled(row_min, row_max, col(kRowFill), 4.0f);
  const float mid = row_min.y + 13.0f;
  dl->AddLine(ImVec2(x0 + 6.0f, mid), ImVec2(x1 - 6.0f, mid), col(kDarkRedBorder), 1.0f);

  // Holds the jump until every marker is drawn, so that all of them are placed from the same view
  // state. A later click in the loops would replace an earlier one.
  std::optional<TimelineJump> jump;
  for (const KillMarker& m : kills.markers) {
    const float x = marker_x(m.time_s, dur, x0, x1);
    const float y = row_min.y + 7.5f;
    bool hovered = false;
    // The id comes from the kill's index in tl.kills, not its place among the markers shown, so it
    // stays with the kill when the scope changes the selection.
    if (marker_button("kill_marker", m.index, ImVec2(x - 6.0f, row_min.y + 1.0f), ImVec2(x + 6.0f, row_min.y + 14.0f),
                      hovered))
      jump = kill_jump(tl.kills[m.index]);
    const float e = hovered ? 6.2f : 4.8f;
    const ImU32 outline = col(hovered ? kWhite : kRowFill);
    // Screen y grows downwards, so a death's triangle points down and any other kill's points up.
    // At e = 4.8 the flat side lies 3.36 points from y and the tip 4.32.
    if (m.death) {
      dl->AddTriangleFilled(ImVec2(x - e, y - 0.7f * e), ImVec2(x + e, y - 0.7f * e), ImVec2(x, y + 0.9f * e), col(m.fill));
      dl->AddTriangle(ImVec2(x - e, y - 0.7f * e), ImVec2(x + e, y - 0.7f * e), ImVec2(x, y + 0.9f * e), outline, 1.0f);
    } else {
      dl->AddTriangleFilled(ImVec2(x, y - 0.9f * e), ImVec2(x + e, y + 0.7f * e), ImVec2(x - e, y + 0.7f * e), col(m.fill));
      dl->AddTriangle(ImVec2(x, y - 0.9f * e), ImVec2(x + e, y + 0.7f * e), ImVec2(x - e, y + 0.7f * e), outline, 1.0f);
    }
    if (hovered) event_marker_tooltip(tl.kills[m.index], m.death, m.focus_kill, tl, heroes, textures);
  }
  // Drawings and notes share a lower lane, centred 19.5 points below the row's top, while kills
  // are centred at 7.5.
  const float low_y = row_max.y - 6.5f;
  for (size_t i = 0; i < view.annotations.drawings.size(); ++i) {
    const DrawingAnnotation& d = view.annotations.drawings[i];
    const float x = marker_x(d.time_s, dur, x0, x1);
    bool hovered = false;
    if (marker_button("draw_marker", i, ImVec2(x - 6.0f, low_y - 6.0f), ImVec2(x + 6.0f, low_y + 6.0f), hovered))
      jump = TimelineJump{d.time_s, d.camera};
    dl->AddCircleFilled(ImVec2(x, low_y), hovered ? 5.2f : 4.0f, col(kCyan), 16);
    dl->AddCircle(ImVec2(x, low_y), hovered ? 5.2f : 4.0f, col(hovered ? kWhite : kRowFill), 16, 1.0f);
    if (hovered) ImGui::SetTooltip("%s", drawing_marker_text(d, *view.timeline).c_str());
  }
  for (size_t i = 0; i < view.annotations.notes.size(); ++i) {
    const TextNoteAnnotation& n = view.annotations.notes[i];
    const float x = marker_x(n.time_s, dur, x0, x1);
    bool hovered = false;
    if (marker_button("note_marker", i, ImVec2(x - 6.0f, low_y - 6.0f), ImVec2(x + 6.0f, low_y + 6.0f), hovered))
      jump = TimelineJump{n.time_s, n.camera};
    const float s = hovered ? 5.6f : 4.4f;
    const ImVec2 a(x, low_y - s), b(x + s, low_y), c(x, low_y + s), d(x - s, low_y);
    dl->AddQuadFilled(a, b, c, d, col(note_marker_fill(n)));
    dl->AddQuad(a, b, c, d, col(hovered ? kWhite : kRowFill), 1.0f);
    if (hovered) ImGui::SetTooltip("%s", note_marker_text(n, *view.timeline).c_str());
  }
  if (jump) apply_timeline_jump(view, *jump);
  ImGui::SetCursorScreenPos(after_row);

  ImGui::Dummy(ImVec2(0, gap));
  // Taken after a marker's jump but before this frame's scrub: the gold part below uses this time,
  // while the playhead uses the scrubbed one.
  const float before = view.current_time_s;
  const ImVec2 area_min = ImGui::GetCursorScreenPos();
  // ImGui does not accept an invisible button of zero width, hence the minimum of 1.
  ImGui::InvisibleButton("##track", ImVec2(std::max(width, 1.0f), 16.0f));
  const bool track_hovered = ImGui::IsItemHovered(), track_active = ImGui::IsItemActive();
  const float tmid = area_min.y + 8.0f;
  // Whole pixels, so the border lies on the track's outer pixel rows.
  const float ttop = std::floor(tmid - 3.5f);
  const ImVec2 tmin(x0 + 8.0f, ttop), tmax(x1 - 8.0f, ttop + 7.0f);
  const float track_w = tmax.x - tmin.x;
  // The track stays active while the mouse button is held, so a scrub goes on when the pointer
  // leaves the track.
  if (track_active && ImGui::IsMousePosValid()) {
    view.current_time_s = scrub_time(ImGui::GetIO().MousePos.x, tmin.x, track_w, dur);
    gui.request_repaint();
  }
  // The clamp keeps the gold inside the track for a time outside the replay. At 30 s of 120 s the
  // fill is 0.25, which on a track 784 points wide gives 196.
  const float fill = std::clamp(before / dur, 0.0f, 1.0f);
  dl->AddRectFilled(tmin, tmax, col(kRowFill), 4.0f);
  if (fill > 0.0f) dl->AddRectFilled(tmin, ImVec2(tmin.x + fill * track_w, tmax.y), col(kGold), 4.0f);
  dl->AddRect(tmin, tmax, col(kDarkRedBorder), 4.0f, 0, 1.0f);
  // Uses the same x0 and x1 as the markers, so the playhead line passes through a marker whose
  // time it has reached.
  const float px = marker_x(view.current_time_s, dur, x0, x1);
  dl->AddLine(ImVec2(px, row_min.y), ImVec2(px, area_min.y + 16.0f), col(kWhite), 1.5f);
  const float knob = track_hovered || track_active ? 7.0f : 5.5f;
  dl->AddCircleFilled(ImVec2(px, tmid), knob, col(kWhite), 20);
  dl->AddCircle(ImVec2(px, tmid), knob, col(kGold), 20, 1.5f);
  // The time under the pointer is only shown here, not applied. It goes to the foreground list,
  // over the windows, centred on the pointer and ending 4 points above the track's area.
  if (track_hovered && ImGui::IsMousePosValid()) {
    const float t = scrub_time(ImGui::GetIO().MousePos.x, tmin.x, track_w, dur);
    const std::string text = replay_clock_text(*view.timeline, t);
    const ImVec2 ts = text_extent(text, 10.5f);
    ImGui::GetForegroundDrawList()->AddText(ImGui::GetFont(), 10.5f,
                                            ImVec2(ImGui::GetIO().MousePos.x - ts.x * 0.5f, area_min.y - 4.0f - ts.y),
                                            col(kWhite), text.c_str());
  }
  ImGui::Dummy(ImVec2(0, gap));
  // The playback row reads the item spacing for its own gaps, so the normal style must be back
  // before it is drawn.
  ImGui::PopStyleVar();
  playback_controls(view, dur, kills);
}

}  // namespace vv::ui
