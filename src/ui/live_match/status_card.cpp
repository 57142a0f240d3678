/*
 * Chooses and paints the card that stands in for a match's scoreboard. status_card_model turns the
 * match state into texts, colour and a least size without drawing; draw_live_match_status grows
 * that to fit the texts, paints backdrop and card, and reports what the player clicked in this
 * frame. draw_live_status_overlay wraps the same drawing in a borderless window. Nothing is
 * remembered between frames, so the caller must act on the returned action at once.
 */
#include "src/ui/live_match/status_card.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string_view>

#include "src/core/player_message.h"
#include "src/core/text.h"
#include "src/ui/components/widgets.h"

namespace vv::ui {
namespace {

constexpr Rgba kInfoCyan{72, 224, 255};
// Shared by fitted_height and the drawing: the measured height holds only while both use the same
// padding and spacing.
constexpr float kPadX = 22, kPadY = 14, kSpacingY = 5;

// A reply's line breaks and runs of blanks as single spaces, trimmed: no stray line of its own.
std::string one_line(std::string_view text) {
  std::string out;
  bool blank = false;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      // A blank is only noted here and written before the next visible character, so leading and
      // trailing ones vanish: " a \n b " becomes "a b".
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

// The card's height for its texts at `width`: every line inside the padding.
float fitted_height(const StatusCardModel& m, bool watch) {
  // A null font keeps the current face and changes just the size, to the 12 points the body is
  // drawn at.
  ImGui::PushFont(nullptr, 12.0f);
  const float body = ImGui::CalcTextSize(m.body.c_str(), nullptr, false, m.width - 2 * kPadX).y;
  ImGui::PopFont();
  // The last row is the copy button or the hint; "Click" is measured for its line height alone.
  const float last = m.copy_button ? ImGui::GetFrameHeight() : text_extent("Click", 10.5f).y;
  // Title, subtitle, body, the 2 point space and the last row make five items, hence four gaps;
  // the Watch button brings its own height and one more gap.
  const float content = text_extent(m.title, 10.5f).y + text_extent(m.subtitle, 21.0f).y + body + 2 +
                        last + 4 * kSpacingY + (watch ? ImGui::GetFrameHeight() + kSpacingY : 0.0f);
  // The model's height is a minimum: short texts keep it, long ones push the card taller.
  return std::max(m.height, std::ceil(content + 2 * kPadY));
}

}  // namespace

// The first matching case wins, so the order matters: the missing launch option hides a failure
// message, and a failure hides the loading texts. The last two cases are reached only by the
// player's own match.
StatusCardModel status_card_model(const TeamSummary& s, const LogWatcherState& v, float area_width, bool replay_here,
                                  std::string_view waiting) {
  StatusCardModel m;
  // 48% of the area, held in 340..560: an area of 600 gives 340, 1000 gives 480 and 1400 gives
  // 560.
  const float w0 = std::max(0.48f * area_width, 340.0f);
  m.width = w0 > 560 ? 560 : w0;
  // An opened match is another's or a finished one: the game and its log say nothing of it.
  const bool own = !v.opened_match_flag;
  const bool condebug = own && v.missing_condebug;
  m.height = condebug ? 164 : 132;
  const auto& id = s.match_id;
  // What the card knows of an opened match beside the service's answer.
  const std::string_view replay =
      replay_here && !own ? " Its replay file is in your replay folder: Watch Replay opens it." : "";
  if (condebug) {
    // This replaces the whole model, so the width and height set above are handed back in. The
    // values go by position and must follow the field order of StatusCardModel.
    m = {"LIVE TELEMETRY PAUSED \u00b7 MISSING -condebug", "Active Match Detected",
         "Add -condebug to Steam Launch Options or use Launch Deadlock so live rosters stream cleanly.", kGold, false, true,
         m.width, m.height, ""};
  } else if (v.view_message) {
    m.title = id ? fmt::format("MATCH #{} \u00b7 DETAILS UNAVAILABLE", *id) : "MATCH DETAILS UNAVAILABLE";
    m.subtitle = "Unable to Load Match Details";
    const PlayerMessage said = split_player_message(trim_white_space(*v.view_message));
    // The sentence is the visible body; the technical detail is kept apart and reaches the player
    // only as a tooltip.
    m.body = one_line(said.sentence) + std::string(replay);
    m.detail = one_line(said.detail);
    m.accent = kRedText;
    // Nothing is pending after a failure. The loading cases below keep the default spinner.
    m.spinner = false;
  } else if (s.preview) {
    m.title = id ? fmt::format("MATCH #{} \u00b7 LOADING DETAILS", *id) : "LOADING MATCH DETAILS";
    m.subtitle = id ? fmt::format("Loading Match #{}", *id) : "Loading Match Details";
    m.body = "Fetching scoreboard, damage, objectives & healing stats\u2026" + std::string(replay);
    // The blank is added only together with a text, so the body never ends in a stray space.
    if (!waiting.empty()) m.body += " " + std::string(waiting);
    m.accent = kInfoCyan;
  } else if (!own) {
    // Looked up or opened, its answer not in yet: no lobby and no console log are involved.
    m.title = id ? fmt::format("MATCH #{} \u00b7 LOOKING UP", *id) : "LOOKING UP MATCH";
    m.subtitle = id ? fmt::format("Looking Up Match #{}", *id) : "Looking Up the Match";
    m.body = "Asking the community API for its results or its live scoreboard\u2026" + std::string(replay);
    if (!waiting.empty()) m.body += " " + std::string(waiting);
    m.accent = kInfoCyan;
  } else if (id) {
    m.title = fmt::format("MATCH #{} CREATED", *id);
    m.subtitle = "Loading Lobby\u2026";
    m.body = "Listening to console.log for 6v6 roster & live scoreboard\u2026";
    m.accent = kInfoCyan;
  } else {
    m.title = "LIVE MATCH DETECTED";
    m.subtitle = "Waiting for Deadlock HUD\u2026";
    m.body = "Listening to console.log for roster and live scoreboard snapshots\u2026";
    m.accent = kInfoCyan;
  }
  return m;
}

StatusCardAction draw_live_match_status(ImVec2 r0, ImVec2 r1, const TeamSummary& summary, const LogWatcherState& view,
                                        StatusCardLayout* layout, bool offer_watch, std::string_view waiting) {
  StatusCardModel m = status_card_model(summary, view, r1.x - r0.x, offer_watch, waiting);
  // The copy button takes the place of both the hint and Watch Replay, even when a replay is
  // offered.
  const bool watch = offer_watch && !m.copy_button;
  // Must come before the rectangle is worked out, so that the grown card is still centred.
  m.height = fitted_height(m, watch);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(r0, r1, col({12, 4, 7, 152}));
  const ImVec2 c((r0.x + r1.x) * 0.5f, (r0.y + r1.y) * 0.5f);
  const ImVec2 c0(c.x - m.width * 0.5f, c.y - m.height * 0.5f), c1(c.x + m.width * 0.5f, c.y + m.height * 0.5f);
  // Opaque: what lies behind does not show through the text.
  dl->AddRectFilled(c0, c1, col({18, 5, 9, 255}), 10);
  dl->AddRect(c0, c1, col({m.accent.r, m.accent.g, m.accent.b, 88}), 10, 0, 1);

  // The card is placed by absolute position; the cursor is put back at the end so the caller's
  // layout goes on from where it was.
  const ImVec2 saved = ImGui::GetCursorScreenPos();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(7, kSpacingY));
  ImGui::SetCursorScreenPos(ImVec2(c0.x + kPadX, c0.y + kPadY));
  ImGui::BeginGroup();
  ImGui::PushClipRect(ImVec2(c0.x + kPadX, c0.y + kPadY), ImVec2(c1.x - kPadX, c1.y - kPadY), true);
  if (m.spinner) {
    busy_spinner(6.0f, m.accent);
    ImGui::SameLine();
  }
  sized_label(m.title, 10.5f, m.accent);
  sized_label(m.subtitle, 21.0f, kWhite);
  ImGui::PushTextWrapPos(c1.x - kPadX);
  ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(kPaleText.r / 255.f, kPaleText.g / 255.f, kPaleText.b / 255.f, 1));
  ImGui::PushFont(nullptr, 12.0f);
  // Passed through "%s" because the body can hold a service's reply, where a percent sign would
  // otherwise be read as a format.
  ImGui::TextWrapped("%s", m.body.c_str());
  ImGui::PopFont();
  ImGui::PopStyleColor();
  // The hover test refers to the last item, so it has to stay between the body and the space that
  // follows.
  if (!m.detail.empty() && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", m.detail.c_str());
  ImGui::PopTextWrapPos();
  space(2);
  StatusCardAction action = StatusCardAction::NoAction;
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  // The right and bottom edges are excluded, for the area and the card alike.
  const bool in_area = mouse.x >= r0.x && mouse.x < r1.x && mouse.y >= r0.y && mouse.y < r1.y;
  const bool in_card = mouse.x >= c0.x && mouse.x < c1.x && mouse.y >= c0.y && mouse.y < c1.y;
  if (m.copy_button) {
    if (secondary_button("Copy -condebug").clicked) action = StatusCardAction::CopyRequested;
  } else {
    if (watch) {
      const WidgetResponse w = accent_button("\u25b6 Watch Replay##status_card");
      if (w.hovered) ImGui::SetTooltip("%s", kWatchReplayHint.data());
      if (w.clicked) action = StatusCardAction::WatchRequested;
    }
    // On the backdrop but off the card. A click on Watch Replay lies inside the card, so it cannot
    // count as an outside click too.
    const bool beside = in_area && !in_card;
    sized_label("Click near any side to temporarily return to your screen", 10.5f, beside ? kPaleText : kMutedText);
    if (beside) {
      ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) action = StatusCardAction::OutsideClick;
    }
  }
  ImGui::PopClipRect();
  ImGui::EndGroup();
  // Right after EndGroup the last item is the whole group, which makes this the bottom right of
  // all the texts. A null layout is skipped.
  if (layout) *layout = {c0, c1, ImGui::GetItemRectMax()};
  ImGui::PopStyleVar();
  ImGui::SetCursorScreenPos(saved);
  return action;
}

StatusCardAction draw_live_status_overlay(float x, float y, float w, float h, const TeamSummary& summary,
                                          const LogWatcherState& view, bool offer_watch, std::string_view waiting) {
  // Position and size apply to the next Begin and are set on every frame, so the window follows
  // the rectangle it is given.
  ImGui::SetNextWindowPos(ImVec2(x, y));
  ImGui::SetNextWindowSize(ImVec2(w, h));
  // Without padding and border the window's content area is the full rectangle, and the backdrop
  // reaches its edges.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground |
                                     ImGuiWindowFlags_NoScrollWithMouse;
  ImGui::Begin("##live_status_overlay", nullptr, flags);
  const auto action =
      draw_live_match_status(ImVec2(x, y), ImVec2(x + w, y + h), summary, view, nullptr, offer_watch, waiting);
  // ImGui wants End after every Begin, whatever Begin returned; the two style values pushed above
  // are popped after it.
  ImGui::End();
  ImGui::PopStyleVar(2);
  return action;
}

}  // namespace vv::ui
