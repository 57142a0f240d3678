// Sections:
//   Helpers
//   History card
//   Recent form and the history column
//   Profile card and status strip
//   Showcase

#include "src/core/text.h"
#include "src/ui/hideout/hideout_view.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "src/core/player_message.h"
#include "src/ui/components/fonts.h"
#include "src/ui/components/panel_widgets.h"
#include "src/ui/components/studio_paint.h"
#include "src/ui/components/widget_math.h"
#include "src/ui/hideout/hideout_scene.h"
#include "src/ui/live_match/rank_column.h"
#include "src/ui/live_match/team_summary.h"

namespace vv::ui {

// ---- Helpers ----

namespace {

using history_tab_actions::DownloadReplay;
using history_tab_actions::OpenMatch;
using history_tab_actions::OpenReplayFile;
using history_tab_actions::OpenSteamProfile;

// Given premultiplied.
const Rgba kDivider = premul(36, 30, 31, 36);
const Rgba kHoverFill = premul(18, 17, 17, 18);

// Measures without wrapping. The end pointer is passed, so the view needs no terminating null. The
// font given here must be the one the text is drawn with, or right-aligned and centred texts land
// in the wrong place.
float text_width(std::string_view t, float size, ImFont* font = nullptr) {
  if (!font) font = ImGui::GetFont();
  return font->CalcTextSizeA(size, 1e9f, 0.0f, t.data(), t.data() + t.size()).x;
}

// Placed on whole pixels so the glyph stems stay sharp.
void text_at(ImDrawList* dl, ImVec2 p, std::string_view t, float size, Rgba c, ImFont* font = nullptr) {
  if (!font) font = ImGui::GetFont();
  dl->AddText(font, size, ImVec2(std::floor(p.x), std::floor(p.y)), col(c), t.data(), t.data() + t.size());
}

bool inside(ImVec2 p, ImVec2 a, ImVec2 b) { return p.x >= a.x && p.x <= b.x && p.y >= a.y && p.y <= b.y; }

void hand_cursor() { ImGui::SetMouseCursor(ImGuiMouseCursor_Hand); }

// A label at the cursor that senses clicks; returns clicked, and hovered through `hovered`.
bool click_label(const char* id, std::string_view t, float size, Rgba c, bool* hovered = nullptr,
                 ImFont* font = nullptr) {
  // Read before the button is submitted, because submitting it moves the cursor and the text has
  // to be painted over the button's own rectangle.
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const ImVec2 ext(text_width(t, size, font), size + 2);
  // InvisibleButton does not accept a zero width, so an empty text still gets one pixel.
  const bool clicked = ImGui::InvisibleButton(id, ImVec2(std::max(ext.x, 1.0f), ext.y));
  if (hovered) *hovered = ImGui::IsItemHovered();
  text_at(ImGui::GetWindowDrawList(), p, t, size, c, font);
  return clicked;
}

// ---- History card ----

struct RosterClick {
  // account_id has a meaning when clicked is true. hovered is raised just for players with an
  // account; the card uses it to hold back its own tooltip.
  bool clicked = false;
  uint32_t account_id = 0;
  bool hovered = false;
};

RosterClick draw_mini_roster(ImVec2 a, ImVec2 b, const std::vector<RosterChip>& players, const TextureStore& textures,
                             bool first) {
  RosterClick out;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->PushClipRect(a, b, true);
  const Rgba roster = first ? Rgba{160, 118, 48} : Rgba{76, 118, 178};
  const float line_w = b.x - a.x;
  // An empty roster still takes six lines, filled with placeholder bars; otherwise 4 players give
  // 4 lines and 8 players are cut to 6.
  const size_t lines = players.empty() ? 6 : std::min<size_t>(players.size(), 6);
  for (size_t i = 0; i < lines; ++i) {
    const float y = a.y + float(i) * 14.0f;
    const ImVec2 lmin(a.x, y), lmax(b.x, y + 13);
    // Centres the 12.5 pixel icon in the 13 pixel line, which leaves a quarter pixel above it.
    const float py = y + (13 - 12.5f) / 2;
    if (players.empty()) {
      dl->AddRectFilled(ImVec2(a.x, py), ImVec2(a.x + 12.5f, py + 12.5f), IM_COL32(45, 28, 34, 150), 2.0f);
      dl->AddRectFilled(ImVec2(a.x + 16.5f, y + 3.5f),
                        ImVec2(a.x + 16.5f + std::max(line_w - 20.5f, 16.0f), y + 9.5f), IM_COL32(45, 28, 34, 130),
                        2.0f);
      continue;
    }
    const RosterChip& p = players[i];
    ImGui::SetCursorScreenPos(lmin);
    ImGui::PushID(static_cast<int>(i) + (first ? 0 : 100));
    bool hovered = false, clicked = false;
    // A player without an account gets no button, so a press on that line is left to the card's
    // button beneath; the rectangle test still lets the tooltip show.
    if (p.account_id != 0) {
      clicked = ImGui::InvisibleButton("##rp", ImVec2(std::max(line_w, 1.0f), 13));
      hovered = ImGui::IsItemHovered();
    } else {
      hovered = ImGui::IsMouseHoveringRect(lmin, lmax);
    }
    ImGui::PopID();
    if (ImGui::IsMouseHoveringRect(lmin, lmax)) {
      const std::string updating = p.hero_updating ? "\n" + hero_updating_text() : std::string();
      wrapped_tooltip(p.account_id != 0
                     ? fmt::format("{} ({}){}\nClick to open Steam profile", p.player_name, p.hero_name, updating)
                     : fmt::format("{} ({}){}", p.player_name, p.hero_name, updating));
    }
    if (p.account_id != 0 && hovered) {
      hand_cursor();
      out.hovered = true;
    }
    if (clicked) {
      out.clicked = true;
      out.account_id = p.account_id;
    }
    const auto tex = textures.find(p.texture_key);
    // Tested before the texture lookup, so a hero being updated shows the amber tile even when a
    // texture is there. With neither, the tile is filled with the team's colour.
    if (p.hero_updating) {
      dl->AddRectFilled(ImVec2(a.x, py), ImVec2(a.x + 12.5f, py + 12.5f), col(premul(58, 44, 14, 200)), 2.0f);
      dl->AddRect(ImVec2(a.x + 0.5f, py + 0.5f), ImVec2(a.x + 12.0f, py + 12.0f), col(kIdleGold), 2.0f);
    } else if (tex != textures.end())
      dl->AddImage(texture_id(tex->second), ImVec2(a.x, py), ImVec2(a.x + 12.5f, py + 12.5f));
    else
      dl->AddRectFilled(ImVec2(a.x, py), ImVec2(a.x + 12.5f, py + 12.5f), col(roster), 2.0f);
    const float name_x = a.x + 16.5f;
    const float size = p.is_user ? 10.0f : 9.5f;
    // One line, cut with "…" where it meets the column's edge (wide scripts too).
    const std::string name = fit_text(roster_name_fit(single_line_name(p.player_name), b.x - name_x), size, b.x - name_x);
    // Blue text and the underline mark names that can be clicked, so a name without an account
    // keeps its normal colour under the pointer.
    const bool lit = hovered && p.account_id != 0;
    const Rgba c = lit ? kIdleBlue : p.is_user ? kIdleWhite : kIdleLight;
    text_at(dl, ImVec2(name_x, y + (13 - size) / 2 - 1), name, size, c);
    if (lit)
      dl->AddLine(ImVec2(name_x, y + 12), ImVec2(name_x + std::min(text_width(name, size), b.x - name_x), y + 12),
                  col(kIdleBlue), 1.0f);
  }
  dl->PopClipRect();
  return out;
}

}  // namespace

// Works out the positions, texts, colours and actions of one 94 pixel high row and paints nothing;
// draw_history_row_layout paints the result. It measures texts with the current fonts, so it has
// to run inside an ImGui frame. `unlisted` is the number of item boxes to reserve for items the
// list does not know, and counts when the row itself has none updating.
HistoryRowLayout history_row_layout(ImVec2 pos, const HistoryMatchRow& row, float width, uint16_t unlisted) {
  HistoryRowLayout out;
  const float x = pos.x, y = pos.y, right = pos.x + width, bottom = pos.y + 94;
  out.min = pos;
  out.max = ImVec2(right, bottom);
  out.width = width;
  out.result_colour = row.won ? kIdleGreen : kIdleRed;
  const HistoryCardLayout l = history_card_layout(x, y, width);
  out.columns = l;
  // Narrow cards keep the same arrangement with smaller type, so the sizes below come in pairs,
  // the narrow one first.
  const bool n = l.narrow;

  // Result column.
  {
    const float ms = n ? 9.5f : 10.5f;
    ImFont* bold = text_face(true, false);
    out.result_texts.push_back({fit_text(row.mode_label, ms, l.W1, bold), ImVec2(l.x0, l.y0 + 4), ms, kIdleWhite, bold});
    out.result_texts.push_back(
        {row.duration_text, ImVec2(l.x0, l.y0 + 4 + ms + 2), n ? 10.0f : 11.0f, kIdleLight, monospace_font()});
    const float rs = n ? 10.5f : 11.5f;
    const char* word = row.won ? "victory" : "defeat";
    // The outcome word is anchored to the column's bottom edge while the mode and duration are
    // stacked from its top, so the two groups stay apart whatever their sizes.
    const float by = l.B - 4 - rs;
    ImFont* bold_italic = text_face(true, true);
    out.result_texts.push_back({word, ImVec2(l.x0, by), rs, out.result_colour, bold_italic});
    // The date beside the word when both fit the column, else on the line above it (a date
    // beside "victory" needs more than the column's width and was cut).
    const float ds = n ? 9.5f : 10.0f;
    // With a 40 pixel word and a 30 pixel date the sum is 40 + 6 + 30 = 76, so an 80 pixel column
    // keeps both on one line; a 45 pixel date makes 91 and goes to the line above, cut to the
    // column if need be.
    const float word_w = text_width(word, rs, bold_italic);
    if (word_w + 6 + text_width(row.age_text, ds) <= l.W1)
      out.result_texts.push_back({row.age_text, ImVec2(l.x0 + word_w + 6, by + (rs - ds)), ds, kIdleMuted});
    else
      out.result_texts.push_back({fit_text(row.age_text, ds, l.W1), ImVec2(l.x0, by - ds - 3), ds, kIdleMuted});
  }

  // Portrait.
  out.initials = row.title.substr(0, 2);
  // toupper is undefined for negative values, and char may be signed, hence the detour through
  // unsigned char.
  for (char& c : out.initials) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // A filled tip doubles as the flag that makes the drawing replace the portrait with the updating
  // tile.
  if (row.hero_updating) out.hero_updating_tip = hero_updating_text();

  // Hero column.
  {
    // The three lines are stacked by their type sizes. On a wide card the title starts at 13, the
    // figures at 13 + 13.5 + 3 = 29.5 and the souls at 29.5 + 12 + 3 = 44.5 pixels below the
    // card's inner top.
    float ty = l.y0 + 13;
    const float hs = n ? 12.0f : 13.5f;
    ImFont* bold = text_face(true, false);
    out.hero_texts.push_back({fit_text(row.title, hs, l.W3, bold), ImVec2(l.x4, ty), hs, kIdleWhite, bold});
    ty += hs + 3;
    std::string kda = fmt::format("{} / {} / {}", row.kills, row.deaths, row.assists);
    const float ks = n ? 11.0f : 12.0f;
    ImFont* mono = monospace_font();
    ImFont* bold_mono = strong_monospace_font();
    // Measured before the string is moved into the list below, since the ratio beside it is placed
    // by this width.
    const float kda_w = text_width(kda, ks, bold_mono);
    out.hero_texts.push_back({std::move(kda), ImVec2(l.x4, ty), ks, kIdleWhite, bold_mono});
    out.hero_texts.push_back(
        {fmt::format("{:.2f} KDA", row.kda), ImVec2(l.x4 + kda_w + 4, ty + 2), n ? 9.0f : 9.5f, kIdleLight, mono});
    ty += ks + 3;
    const float ss = n ? 11.5f : 12.0f;
    out.hero_texts.push_back({row.net_worth_text, ImVec2(l.x4, ty), ss, kIdleGold, bold_mono});
    out.hero_texts.push_back(
        {"souls", ImVec2(l.x4 + text_width(row.net_worth_text, ss, bold_mono) + 4, ty + 2), 9.5f, kIdleMuted});
  }

  // Items.
  {
    // Four states are told apart, in this order: a row the service has not stored, items not known
    // yet, items known to be none, and a strip of boxes. The first two leave item_at empty, so the
    // drawing does not touch row.items for them.
    const float h = l.B - l.y0;
    if (!row.items_known && row.unstored) {
      // Nothing of the match is known yet: the words take the items' and the rosters' room.
      const float right = l.W5 > 0 ? l.SR : l.IR;
      const float ls = n ? 10.0f : 10.5f;
      // Centres two lines with a 4 pixel gap: for a height of 80 and 10.5 pixel type the space
      // above is (80 - 21 - 4) / 2 = 27.5.
      const float top = l.y0 + (h - 2 * ls - 4) / 2;
      out.unstored.push_back({fit_text(kUnstoredRowLine, ls, right - l.IL), ImVec2(l.IL, top), ls, kIdleLight});
      out.unstored.push_back({fit_text(row.unstored_when, ls, right - l.IL), ImVec2(l.IL, top + ls + 4), ls, kIdleGold});
      out.unstored_tip = unstored_row_hover(row.unstored_when);
    } else if (!row.items_known) {
      // Unknown items are shown as hollow boxes, not as "No items recorded", which would claim
      // something not yet known.
      const EmptySlotStrip s = empty_item_slots(l.IW);
      const float sy = l.y0 + (h - s.size) / 2;
      out.slot_size = s.size;
      for (int i = 0; i < s.slots; ++i) out.empty_slots.push_back(ImVec2(l.IL + float(i) * (s.size + 3), sy));
    } else if (row.items.empty() && row.items_updating == 0 && unlisted == 0) {
      // Reached when neither count reports missing items, so the words stand for a list that is
      // complete and empty.
      out.no_items = RowText{"No items recorded", ImVec2(l.IL, l.y0 + (h - 10.5f) / 2), 10.5f, kIdleMuted};
    } else {
      // Boxes the list lacks: being asked again for them, else not listed by the service yet.
      const uint16_t lacking = row.items_updating > 0 ? row.items_updating : unlisted;
      // Missing items take part in the layout, so the strip does not have to be rearranged for
      // their boxes: 9 known and 3 missing items are laid out as 12. In that case indexes 0 to 8
      // go to item_at and 9 to 11 to updating_at, as far as the strip shows them. Known items come
      // first, which keeps item_at[i] matched to row.items[i]; the drawing depends on that.
      const ItemStripLayout s = item_strip_layout(row.items.size() + lacking, l.IW, h);
      out.slot_size = s.size;
      for (size_t i = 0; i < s.shown; ++i) {
        ImVec2 at;
        if (!s.two_lines) {
          at = ImVec2(l.IL + float(i) * (s.size + 2.5f), l.y0 + (h - s.size) / 2);
        } else {
          // Six boxes to a line: index 8 is on the second line (8 / 6 = 1) in its third place (8 %
          // 6 = 2).
          const size_t line = i / 6, k = i % 6;
          at = ImVec2(l.IL + float(k) * (s.size + 3), l.y0 + s.top_gap + float(line) * (s.size + 3));
        }
        (i < row.items.size() ? out.item_at : out.updating_at).push_back(at);
      }
      // Follows the same precedence as `lacking`, so the tip speaks of the count that the boxes
      // were made from.
      if (row.items_updating > 0) out.updating_tip = items_updating_text(row.items_updating);
      else if (unlisted > 0) out.updating_tip = items_unlisted_text(unlisted);
    }
  }

  // Rosters.
  out.rosters = l.W5 > 0 && out.unstored.empty();
  if (out.rosters) {
    // The two teams split the room with a 6 pixel gap. From 300 to 506 half is (206 - 6) / 2 =
    // 100, so one team spans 300 to 400 and the other 406 to 506. The floor of 40 keeps the first
    // block from collapsing.
    const float half = std::max((l.SR - l.SL - 6) / 2, 40.0f);
    out.friendly_min = ImVec2(l.SL, l.y0);
    out.friendly_max = ImVec2(l.SL + half, l.B);
    out.enemy_min = ImVec2(l.SL + half + 6, l.y0);
    out.enemy_max = ImVec2(l.SR, l.B);
  }

  // Replay column.
  {
    // The row's availability decides what the column holds: a button for a local, unavailable or
    // downloadable replay, a spinner with a label for a running download. Any other state leaves
    // the column empty, since neither replay_button nor spinner_at is set.
    const auto* local = std::get_if<replay_availability::Local>(&row.availability);
    // With a resume point the button starts 7 pixels higher, to make room for the time written
    // under it.
    const float top = l.y0 + (local && local->has_resume ? 22.0f : 29.0f);
    const float col_w = l.R - l.RL;
    // Centres a button in the column. The label is measured before it is moved into the result;
    // the line beneath starts out unset and is filled in by the cases that need one.
    auto button = [&](std::string label, const ButtonStyle& style, std::string hover, HistoryTabAction action) {
      const ImVec2 size = styled_button_size(label.c_str(), style);
      return HistoryRowLayout::Button{std::move(label), style, ImVec2(l.RL + (col_w - size.x) / 2, top), size,
                                      std::move(hover), std::move(action), std::nullopt};
    };
    // A line centred under the button.
    auto below = [&](const HistoryRowLayout::Button& b, std::string text, float size, Rgba colour) {
      // The width has to be taken before the text is moved into the result.
      const float w = text_width(text, size);
      const float under = b.at.y + b.size.y;
      return RowText{std::move(text), ImVec2(l.RL + (col_w - w) / 2, under + 2), size, colour};
    };
    if (local) {
      out.replay_button = button("\u25b6 Watch", accent_button_style(),
                                 local->has_resume
                                     ? fmt::format("Resume Match #{} replay at {}", row.match_id, minutes_seconds(local->resume_s))
                                     : fmt::format("Watch Match #{} 3D replay", row.match_id),
                                 OpenReplayFile{local->path, row.match_id});
      if (local->has_resume)
        out.replay_button->below = below(*out.replay_button, "@ " + minutes_seconds(local->resume_s), 9.5f, kIdleGold);
    } else if (const auto* fetching = std::get_if<replay_availability::Downloading>(&row.availability)) {
      ImFont* bold = text_face(true, false);
      // An empty label falls back to "Fetching". A running download gets no button, so it cannot
      // be started a second time from this column.
      const std::string label = fetching->label.empty() ? std::string("Fetching") : fetching->label;
      const float w = 22 + 4 + text_width(label, 10.5f, bold);
      out.spinner_at = ImVec2(l.RL + (col_w - w) / 2, top);
      out.fetching = RowText{label, ImVec2(l.RL + (col_w - w) / 2 + 15, top), 10.5f, kIdleBlue, bold};
      out.fetching_tip = fetching->words;
    } else if (const auto* nr = std::get_if<replay_availability::Unavailable>(&row.availability)) {
      // Looks like a status but remains a button: a click sends the same DownloadReplay action as
      // a downloadable replay does, which makes it the way to try again.
      ButtonStyle st;
      st.size = 10.5f;
      st.text = kIdleGold;
      st.fill = premul(74, 52, 14, 225);
      st.border = Rgba{225, 180, 52};
      st.radius = 4;
      st.strong = true;
      out.replay_button = button("Not Ready", st,
                                 fmt::format("{}\nClick to re-check Valve CDN", split_player_message(nr->error).sentence),
                                 DownloadReplay{row.match_id});
    } else if (const auto* miss = std::get_if<replay_availability::Downloadable>(&row.availability)) {
      out.replay_button = button("\u2b07 Replay", secondary_button_style(),
                                 miss->error ? fmt::format("{}\nClick to retry replay download",
                                                           split_player_message(*miss->error).sentence)
                                             : fmt::format("Download Match #{} replay from Valve CDN", row.match_id),
                                 DownloadReplay{row.match_id});
      // After a failure the button itself keeps its look; the red word beneath and the error's
      // sentence in the hover are what tell the two cases apart.
      if (miss->error) out.replay_button->below = below(*out.replay_button, "Retry", 9, kIdleRed);
    }
  }
  return out;
}

// Paints a finished layout and collects what the pointer did, without choosing an action. `row`
// must be the one the layout was made from, unchanged, because items are looked up by the layout's
// indexes. The cursor is left just below the card.
HistoryRowEvents draw_history_row_layout(const HistoryRowLayout& out, const HistoryMatchRow& row,
                                         const TextureStore& textures) {
  HistoryRowEvents events;
  const HistoryCardLayout& l = out.columns;
  const ImVec2 pos = out.min;
  // Has to come right before the card's button. That button covers the whole row and is submitted
  // first, so without this the names and the replay button placed over it could not take the
  // pointer.
  ImGui::SetNextItemAllowOverlap();
  events.card_clicked = ImGui::InvisibleButton("##card", ImVec2(out.width, 94));
  // Its own buttons overlap it; a window over it (the status card) keeps the pointer.
  const bool card_hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenOverlappedByItem);
  // Kept because the widgets below are placed by moving the cursor; it is put back at the end so
  // the next row starts under this one.
  const ImVec2 after = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float x = pos.x, y = pos.y, right = out.max.x, bottom = out.max.y;
  if (card_hovered) {
    hand_cursor();
    dl->AddRectFilled(pos, out.max, col(kHoverFill), 6.0f);
  }
  dl->AddRectFilled(ImVec2(x + 2, y + 8), ImVec2(x + 5.5f, y + 85), col(out.result_colour), 2.0f);
  dl->AddRectFilled(ImVec2(x + 12, bottom - 1), ImVec2(right, bottom), col(kDivider));
  auto draw = [&](const RowText& t) { text_at(dl, t.at, t.text, t.size, t.colour, t.font); };

  // Result column.
  dl->PushClipRect(ImVec2(l.x0, l.y0), ImVec2(l.x1, l.B), true);
  for (const RowText& t : out.result_texts) draw(t);
  dl->PopClipRect();

  // Portrait.
  ImGui::SetCursorScreenPos(ImVec2(l.x2, l.y0));
  // The check of the tip comes first, so the tile is drawn only for a hero being updated. It is
  // given no tip of its own; the row picks one tooltip further down.
  const bool on_hero_updating =
      !out.hero_updating_tip.empty() && updating_tile(l.W2, l.W2, {}).hovered;
  if (out.hero_updating_tip.empty())
    icon_tile(textures, row.hero_texture_key, l.W2, l.W2, out.initials, out.result_colour, false);

  // Hero column.
  dl->PushClipRect(ImVec2(l.x4, l.y0), ImVec2(l.x5, l.B), true);
  for (const RowText& t : out.hero_texts) draw(t);
  dl->PopClipRect();

  // Items.
  dl->PushClipRect(ImVec2(l.IL, l.y0), ImVec2(l.IR, l.B), true);
  const float s = out.slot_size;
  for (const ImVec2& p : out.empty_slots) {
    dl->AddRectFilled(p, ImVec2(p.x + s, p.y + s), col(premul(44, 10, 16, 170)), 4.0f);
    // The half pixel inset keeps the one pixel outline inside the filled box.
    dl->AddRect(ImVec2(p.x + 0.5f, p.y + 0.5f), ImVec2(p.x + s - 0.5f, p.y + s - 0.5f), col(premul(110, 36, 48, 120)), 4.0f);
  }
  if (out.no_items) draw(*out.no_items);
  for (size_t i = 0; i < out.item_at.size(); ++i) {
    const auto& it = row.items[i];
    ImGui::SetCursorScreenPos(out.item_at[i]);
    ImGui::PushID(static_cast<int>(i));
    item_icon_tile(textures, it.texture_key, it.name, it.slot_type, it.tier, it.cost, s);
    ImGui::PopID();
  }
  bool on_updating = false;
  for (size_t i = 0; i < out.updating_at.size(); ++i) {
    ImGui::SetCursorScreenPos(out.updating_at[i]);
    // Starts at 1000 so that these tiles do not share ids with the item tiles above, which count
    // from 0.
    ImGui::PushID(static_cast<int>(1000 + i));
    // The tile has to stand on the left of the ||. The other way round, a hovered tile would
    // short-circuit the calls for the tiles after it and they would not be drawn.
    on_updating = updating_tile(s, s, {}).hovered || on_updating;
    ImGui::PopID();
  }
  dl->PopClipRect();
  for (const RowText& t : out.unstored) draw(t);
  // Covers the same room the layout gave the words: through the rosters' columns when the card has
  // them, else the item column alone.
  const bool on_unstored =
      !out.unstored.empty() && ImGui::IsMouseHoveringRect(ImVec2(l.IL, l.y0), ImVec2(l.W5 > 0 ? l.SR : l.IR, l.B));

  // Rosters.
  if (out.rosters) {
    RosterClick f = draw_mini_roster(out.friendly_min, out.friendly_max, row.friendly, textures, true);
    RosterClick e = draw_mini_roster(out.enemy_min, out.enemy_max, row.enemy, textures, false);
    // Either team's hover holds back the card's tooltip, because a roster line shows one of its
    // own.
    events.roster_hovered = f.hovered || e.hovered;
    if (f.clicked) events.roster_account = f.account_id;
    if (e.clicked) events.roster_account = e.account_id;
  }

  // Replay column.
  if (const auto& b = out.replay_button) {
    // Placed over the card's button, which was marked as open to overlap; its action travels in
    // the events separately from the card's click.
    ImGui::SetCursorScreenPos(b->at);
    const WidgetResponse r = styled_button(b->label.c_str(), b->style);
    if (r.hovered) {
      hand_cursor();
      wrapped_tooltip(b->hover);
    }
    if (r.clicked) events.replay = b->action;
    if (b->below) draw(*b->below);
  } else if (out.spinner_at) {
    ImGui::SetCursorScreenPos(*out.spinner_at);
    busy_spinner(5.5f, kIdleBlue);
    // The layout sets spinner_at and fetching together, so the one test covers both.
    draw(*out.fetching);
  }

  const ImVec2 mouse = ImGui::GetIO().MousePos;
  // One of these tips is chosen by order: the running download, missing items, the hero, the
  // unstored row, then the card's general text. The whole replay column counts as the download's
  // area, not just its label.
  const bool on_fetching = !out.fetching_tip.empty() && inside(mouse, ImVec2(l.RL, l.y0), ImVec2(l.R, l.B));
  if (on_fetching) wrapped_tooltip(out.fetching_tip);
  else if (on_updating) wrapped_tooltip(out.updating_tip);
  else if (on_hero_updating) wrapped_tooltip(out.hero_updating_tip);
  else if (on_unstored) wrapped_tooltip(out.unstored_tip);
  else if (card_hovered && !events.roster_hovered) ImGui::SetTooltip("%s", card_hover_text(row.match_id).c_str());
  // The whole column is reported, wider than the button, and goes to history_row_action along with
  // the card's click. The same holds for the rosters, provided at least one team has players.
  events.pointer_in_replay = inside(mouse, ImVec2(l.RL, l.y0), ImVec2(l.R, l.B));
  events.pointer_in_roster = out.rosters && (!row.friendly.empty() || !row.enemy.empty()) &&
                             inside(mouse, ImVec2(l.SL, l.y0), ImVec2(l.SR, l.B));
  ImGui::SetCursorScreenPos(after);
  // ImGui expects an item after a cursor move before it counts the new position as content, so an
  // empty one is submitted.
  ImGui::Dummy(ImVec2(0, 0));
  return events;
}

HistoryTabSlot draw_history_row(const HistoryMatchRow& row, const TextureStore& textures, float width,
                                uint16_t unlisted) {
  // PushID takes an int, so the upper half of the 64-bit id is folded into the lower one instead
  // of being cut off: 0x100000005 gives 5 ^ 1 = 4.
  ImGui::PushID(static_cast<int>(row.match_id ^ (row.match_id >> 32)));
  const HistoryRowLayout l = history_row_layout(ImGui::GetCursorScreenPos(), row, width, unlisted);
  const HistoryRowEvents events = draw_history_row_layout(l, row, textures);
  ImGui::PopID();
  return history_row_action(events, row.match_id);
}

// ---- Recent form and the history column ----

void draw_recent_form_panel(float a, const HistoryView& view, const ProfileKnowledge& known, HistoryTabSlot& slot) {
  // The panel is two blocks of equal width with a rule between them, in a fixed height of 74
  // pixels. The texts come ready made from the view and from what is known of the profile; the
  // code here places them.
  const RecentFormTexts t = recent_form_texts(view, known);
  const float bw = recent_form_block_width(a);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 o = ImGui::GetCursorScreenPos();
  // Left block.
  text_at(dl, ImVec2(o.x, o.y), t.header, 10.5f, kIdleMuted);
  text_at(dl, ImVec2(o.x + bw - text_width(t.win_rate, 11.5f), o.y - 0.5f), t.win_rate, 11.5f, t.win_rate_colour);
  float y = o.y + 10.5f + 3 + 2;
  float x = o.x;
  text_at(dl, ImVec2(x, y), t.wins, 23, kIdleGreen);
  x += text_width(t.wins, 23) + 5;
  text_at(dl, ImVec2(x, y + 1), "\u2013", 21, kIdleMuted);
  x += text_width("\u2013", 21) + 5;
  text_at(dl, ImVec2(x, y), t.losses, 23, kIdleRed);
  // y now stands 10.5 + 3 + 2 + 23 + 3 + 4 = 45.5 pixels below the panel's top, where the right
  // block puts its averages too.
  y += 23 + 3 + 4;
  if (view.recent_form.empty()) {
    text_at(dl, ImVec2(o.x, y + 3), t.empty_form, 11, kIdleMuted);
  } else {
    for (size_t i = 0; i < view.recent_form.size(); ++i) {
      // Bars are 15 pixels wide with 4 between them, so ten results take 9 * 19 + 15 = 186 pixels.
      const float bx = o.x + float(i) * 19;
      dl->AddRectFilled(ImVec2(bx, y + 7), ImVec2(bx + 15, y + 12), col(view.recent_form[i] ? kIdleGreen : kIdleRed),
                        2.0f);
    }
  }
  // Separator and right block.
  const float sx = o.x + bw + 13;
  dl->AddRectFilled(ImVec2(sx, o.y + 3), ImVec2(sx + 1, o.y + 71), col(kDivider));
  // The right block begins 28 pixels after the left one ends: 13 before the rule, 1 for it and 14
  // after.
  const float rx = sx + 1 + 14;
  text_at(dl, ImVec2(rx, o.y), t.kda_header, 10.5f, kIdleMuted);
  // The Sync button, right-aligned in the block.
  ButtonStyle st;
  st.size = 10.5f;
  st.text = kIdleGold;
  st.fill = Rgba{60, 18, 26};
  st.border = Rgba{106, 32, 43};
  st.radius = 4;
  // The button's size is needed before it is drawn, because its left edge is found by counting
  // back from the block's right edge.
  const ImVec2 bs = styled_button_size("Sync", st);
  const float bx = rx + bw - bs.x;
  ImGui::SetCursorScreenPos(ImVec2(bx, o.y - 3));
  const WidgetResponse b = styled_button("Sync", st);
  if (b.hovered) wrapped_tooltip("Scan Steam httpcache for new matches & refresh match history");
  if (b.clicked) slot = history_tab_actions::SyncAll{};
  // The spinner and the "Not updated" note share the place left of the button. Loading is tested
  // first, so an old error is not shown while a new attempt runs.
  if (view.loading || known.loading) {
    ImGui::SetCursorScreenPos(ImVec2(bx - 22, o.y - 2));
    busy_spinner(8, kIdleLight);
  } else if (view.error && !view.rows.empty()) {
    // The reason the rows shown were not refreshed: the player's sentence, the technical text
    // beneath (without rows the column's card says it).
    constexpr const char* kNotUpdated = "Not updated";
    const float ew = text_width(kNotUpdated, 10.5f);
    ImGui::SetCursorScreenPos(ImVec2(bx - 6 - ew, o.y));
    bool hovered = false;
    // The label is used for its hover alone; its click result is dropped.
    click_label("##syncerr", kNotUpdated, 10.5f, kIdleGold, &hovered);
    // The sentence alone: the request's own text is for the log, not the player.
    if (hovered) wrapped_tooltip(std::string(split_player_message(*view.error).sentence));
  }
  // Goes back to the height of the win and loss figures, so both blocks line up.
  y = o.y + 10.5f + 3 + 2;
  text_at(dl, ImVec2(rx, y), t.kda, 23, kIdleWhite);
  text_at(dl, ImVec2(rx + text_width(t.kda, 23) + 6, y + 8), "KDA", 12.5f, kIdleGold);
  y += 23 + 3 + 4;
  text_at(dl, ImVec2(rx, y + 3), t.averages, 11.5f, kIdleLight);
  // The texts were painted without moving the cursor and the button moved it, so the panel's full
  // size is reserved from its origin.
  ImGui::SetCursorScreenPos(o);
  ImGui::Dummy(ImVec2(a, 74));
}

// Stacks the form panel, a rule, the waiting lines and then either the scrolling rows or a card
// that explains why there are none. Actions go through `slot`, where a later one replaces an
// earlier one. items_unlisted may be null, which counts as nothing missing.
void draw_history_column(float width, float height, const HistoryView& view, const ProfileKnowledge& known,
                         const TextureStore& textures, HistoryTabSlot& slot,
                         const std::map<uint64_t, uint16_t>* items_unlisted) {
  const float a = history_content_width(width);
  const ImVec2 o = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(o.x + 14, o.y + 14));
  draw_recent_form_panel(a, view, known, slot);
  // The rule lies 14 + 74 + 8 = 96 pixels below the column's top, and the list starts 5 further
  // down, at 101.
  const ImVec2 sep(o.x + 14, o.y + 14 + 74 + 8);
  ImGui::GetWindowDrawList()->AddRectFilled(sep, ImVec2(sep.x + a, sep.y + 1), col(kDivider));
  ImVec2 list(sep.x, sep.y + 1 + 4);
  // What the history and profile wait for, and what of the rows is still coming, or was given up
  // and when it is asked again, above them: wrapped, never cut.
  for (const std::string* line : {&view.profile_waiting, &view.rows_waiting}) {
    // Without rows these lines are left out, as the empty card below takes over the explaining.
    if (line->empty() || view.rows.empty()) continue;
    ImGui::SetCursorScreenPos(ImVec2(list.x, list.y + 1));
    busy_spinner(5, kIdleMuted);
    ImGui::SetCursorScreenPos(ImVec2(list.x + 16, list.y));
    sized_text(*line, 11, kIdleMuted, a - 16);
    // Moves the list down by the wrapped height, so a line that breaks in two pushes the rows
    // instead of covering them.
    list.y += sized_text_extent(*line, 11, a - 16).y + 6;
  }
  ImGui::SetCursorScreenPos(list);
  if (!view.rows.empty()) {
    // ImGui reads a child size of zero or less as "the remaining room", so both sides are kept at
    // 1 or more. In a 600 pixel column with the list at 101 the height is 600 - 8 - 101 = 491.
    const ImVec2 size(std::max(width - 34, 1.0f), std::max(o.y + height - 8 - list.y, 1.0f));
    ImGui::BeginChild("##history_rows", size, ImGuiChildFlags_None, ImGuiWindowFlags_NoBackground);
    // Below 340 pixels a row stops shrinking and is cut by the child's edge instead.
    const float row_w = std::max(ImGui::GetContentRegionAvail().x - 4, 340.0f);
    for (const auto& row : view.rows) {
      uint16_t unlisted = 0;
      if (items_unlisted)
        if (auto it = items_unlisted->find(row.match_id); it != items_unlisted->end()) unlisted = it->second;
      // Assigned only when the row has an action, so that a quiet row does not erase what the
      // panel or another row asked for.
      if (auto act = draw_history_row(row, textures, row_w, unlisted)) slot = act;
    }
    ImGui::EndChild();
    return;
  }
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const HistoryEmptyCard card = history_empty_card(view, known);
  float y = list.y + 24;
  if (card.spinner) {
    ImGui::SetCursorScreenPos(ImVec2(list.x + a / 2 - 10, y));
    busy_spinner(10, kIdleLight);
    y += 20 + 8;
  }
  // Drawn twice half a pixel apart: the title's strokes reach full white.
  const ImVec2 tp(list.x + (a - text_width(card.title, 14)) / 2, y);
  text_at(dl, tp, card.title, 14, kIdleWhite);
  dl->AddText(ImGui::GetFont(), 14, ImVec2(std::floor(tp.x) + 0.5f, std::floor(tp.y)), col(kIdleWhite),
              card.title.c_str());
  if (!card.body.empty()) {
    // The body may be long: wrapped inside the column.
    const float wrap = std::max(a - 24, 80.0f);
    // A short body is centred by its own width and a long one by the wrap width. At a = 400 the
    // wrap is 376: a 200 pixel text starts 100 pixels in, a 900 pixel text 12 pixels in.
    const float body_w = std::min(text_width(card.body, 12), wrap);
    dl->AddText(ImGui::GetFont(), 12, ImVec2(list.x + (a - body_w) / 2, y + 14 + 4 + 2), col(kIdleMuted),
                card.body.c_str(), nullptr, wrap);
  }
  extend_content_to_cursor();
}

// ---- Profile card and status strip ----

bool draw_name_caret(std::string_view text, float width) {
  // Draws the name with a small caret behind it as two separate labels; a click on either counts.
  // The cursor ends 18 pixels lower, at the starting x.
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImFont* bold = text_face(true, false);
  const float caret_room = 5 + text_width("v", 10.5f);
  // The caret's room is taken off before the name is cut, so a long name cannot push the caret
  // past the given width.
  const std::string shown = fit_text(text, 16, std::max(width - caret_room, 0.0f), bold);
  const bool a = click_label("##name", shown, 16, kIdleWhite, nullptr, bold);
  ImGui::SetCursorScreenPos(ImVec2(p.x + text_width(shown, 16, bold) + 5, p.y + 4));
  const bool b = click_label("##caret", "v", 10.5f, kIdleMuted);
  ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + 18));
  return a || b;
}

// Draws the name line and, under it, a strip whose content follows strip_state. `clicked` and
// `hovered` are only ever raised here, not cleared, so what the caller already found on the avatar
// is kept.
void draw_lobby_status_card(const LobbyStripInputs& in, const LogWatcherState& live, bool& clicked, bool& hovered,
                            HistoryTabSlot& slot) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 row = ImGui::GetCursorScreenPos();
  if (draw_name_caret(in.name, in.name_width)) clicked = true;
  // The name line reacts across the strip's whole width, not just over the letters.
  if (ImGui::IsMouseHoveringRect(row, ImVec2(row.x + in.strip_width, row.y + 18))) {
    hand_cursor();
    wrapped_tooltip(in.hover);
    hovered = true;
  }
  const ImVec2 s(row.x, row.y + 20);
  const ImVec2 e(s.x + in.strip_width, s.y + 20);
  ImGui::SetCursorScreenPos(s);
  bool strip_clicked = false;
  // The strip is a button in state 0 alone. The other states reserve the same space with an item
  // that takes no clicks, which leaves the pointer to the Lobby Board button placed over it in
  // state 2.
  if (in.strip_state == 0) strip_clicked = ImGui::InvisibleButton("##strip", ImVec2(std::max(in.strip_width, 1.0f), 20));
  else ImGui::Dummy(ImVec2(in.strip_width, 20));
  const bool strip_hovered = ImGui::IsItemHovered();
  dl->PushClipRect(s, e, true);
  const float op = in.strip_opacity;
  // The offset shifts the content up or down during a change of state; the clip rectangle around
  // the strip cuts off what slides out.
  const float cy = s.y + in.strip_offset + 10;
  auto dot = [&](float x, Rgba c) { dl->AddCircleFilled(ImVec2(x + 3.5f, cy), 3.2f, col(at_opacity(c, op))); };
  ImFont* bold = text_face(true, false);
  auto line = [&](float x, const std::string& t, Rgba c) {
    text_at(dl, ImVec2(x, cy - 6), fit_text(t, 10.5f, e.x - x, bold), 10.5f, at_opacity(c, op), bold);
  };
  const std::optional<std::string> region;  // no region labels yet
  switch (in.strip_state) {
    case 0: {
      const PresetLook look = preset_look(in.preset_index);
      // Given words take the place of the preset's own, and the colour below follows the same
      // test, so text and colour cannot disagree.
      const std::string_view chip = in.preset_text.empty() ? look.text : std::string_view(in.preset_text);
      // Amber when the mode is no longer in place, as the Settings header's badge.
      const Rgba chip_colour = in.preset_text.empty() ? look.colour : Rgba{255, 209, 71};
      text_at(dl, ImVec2(s.x, cy - 6), chip, 10.5f, at_opacity(chip_colour, op), bold);
      const float dx = s.x + text_width(chip, 10.5f, bold) + 6;
      dot(dx, in.bridge_ready ? Rgba{0x34, 0xD9, 0x7B} : Rgba{0xFF, 0x6B, 0x7A});
      text_at(dl, ImVec2(dx + 13, cy - 5.5f), "Config & Mods", 10, at_opacity(kIdleLight, op));
      if (strip_hovered) {
        hand_cursor();
        wrapped_tooltip(in.hover);
        hovered = true;
      }
      if (strip_clicked) clicked = true;
      break;
    }
    case 1:
      dot(s.x, Rgba{0xFF, 0xD1, 0x47});
      line(s.x + 13, queue_strip_text(live.matchmaking_started_at, in.now_unix), Rgba{0xFF, 0xD1, 0x47});
      break;
    case 2: {
      dot(s.x, Rgba{0x48, 0xE0, 0xFF});
      float x = s.x + 13;
      // The button appears once at least one team has a player. It then moves x past itself, so
      // the text after it is cut to the room that remains; otherwise the text starts right after
      // the dot.
      if (!live.friendly.empty() || !live.enemy.empty()) {
        ButtonStyle st;
        st.size = 9.5f;
        st.text = at_opacity(kIdleWhite, op);
        st.fill = Rgba{0x10, 0x30, 0x40, lobby_button_fill_alpha(op)};
        st.border = at_opacity(Rgba{0x42, 0xC6, 0xE8}, op);
        st.radius = 4;
        st.min_size = ImVec2(0, 17);
        st.strong = true;
        ImGui::SetCursorScreenPos(ImVec2(x, cy - 8.5f));
        const WidgetResponse b = styled_button("Lobby Board", st);
        if (b.hovered) wrapped_tooltip(lobby_button_hover(live));
        if (b.clicked) slot = history_tab_actions::OpenLobbyBoardEarly{};
        x = b.max.x + 6;
      }
      line(x, prematch_strip_text(live, region), Rgba{0x48, 0xE0, 0xFF});
      // Begins at x, to the right of the button, so that the button's hover text and the roster's
      // do not compete.
      if (ImGui::IsMouseHoveringRect(ImVec2(x, s.y), e)) wrapped_tooltip(prematch_roster_text(live));
      break;
    }
    case 3:
      dot(s.x, Rgba{0x34, 0xD9, 0x7B});
      line(s.x + 13, in_match_strip_text(live, region), Rgba{0x34, 0xD9, 0x7B});
      break;
    default: break;
  }
  dl->PopClipRect();
  // Leaves the cursor 42 pixels below the name line's top: 20 to the strip, 20 for it and 2
  // beneath.
  ImGui::SetCursorScreenPos(ImVec2(row.x, e.y + 2));
}

// Draws the avatar, the name with the status strip, and the rank block at the right edge. The
// avatar, the name and the idle strip share one `clicked` and one `hovered`, so they act as one
// card with one action.
void draw_profile_card(platform::GuiContext& gui, Region region, const ProfileCardInputs& profile,
                       const HistoryView& view, const LogWatcherState& live, const TextureStore& textures,
                       int64_t now_unix, HistoryTabSlot& slot) {
  const uint8_t kind = profile_status_kind(static_cast<uint8_t>(live.phase), match_view_over(live));
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID id = ImGui::GetID("##profile_status_transition");
  auto* rec_start = storage->GetFloatRef(id, 0.0f);
  auto* rec_shown = storage->GetIntRef(id + 1, 0);
  auto* rec_target = storage->GetIntRef(id + 2, 255);
  const double now = ImGui::GetTime();
  StatusTransitionRecord rec{double(*rec_start), static_cast<uint8_t>(*rec_shown), static_cast<uint8_t>(*rec_target)};
  const StatusTransitionFrame f = step_status_transition(rec, kind, now);
  *rec_start = float(rec.start);
  *rec_shown = rec.shown;
  *rec_target = rec.target;
  // A running change of state needs a new frame at once.
  if (f.running) gui.request_repaint();
  // State 1 shows a text worked out from the queue's start and the current time, so it is redrawn
  // once a second.
  if (f.kind_drawn == 1) gui.request_repaint_after(std::chrono::seconds(1));

  const bool resting_idle = f.kind_drawn == 0 && !f.running;
  const float w = profile_card_width(region.width(), false);
  const float card_w = resting_idle ? 165.0f : w;
  const std::string hover = profile_card_hover(profile.config_mode, profile.bridge_ready, profile.config_badge);
  // Centres the 46 pixel card in its row: a row of 60 leaves 7 above it.
  const ImVec2 c0(region.x0, region.y0 + (region.height() - 46) / 2);
  bool clicked = false, hovered = false;
  ImGui::SetCursorScreenPos(ImVec2(c0.x + 6, c0.y + 4));
  const WidgetResponse av = icon_tile(textures, fmt::format("avatar_{}", profile.account_id), 38, 38, "VT", kIdleWhite,
                                      false);
  if (av.hovered) {
    hand_cursor();
    wrapped_tooltip(hover);
    hovered = true;
  }
  if (av.clicked) clicked = true;
  // The rank block's texts, measured first: a long name ends in "…" before the block.
  const float rx = region.x1 - 42 - 6;
  // What is not known is "—"; the API's rank is worked out from match badges: said on the card
  // and in its hover.
  const ProfileHeaderTexts head = profile_header_texts(view, profile.known);
  // The widest of the three lines decides. The match count adds 14 pixels for its spinner while
  // loading, so the name does not run into it.
  const float rank_w = std::max({text_width(head.rank_label, 9), text_width(head.rank_name, 15),
                                 text_width(head.matches, 10.5f) + (head.loading ? 14.0f : 0.0f)});
  const float name_x = c0.x + 6 + 38 + 10;
  ImGui::SetCursorScreenPos(ImVec2(name_x, c0.y + 4));
  LobbyStripInputs in;
  in.name = profile_name_text(profile.persona_name);
  // What lies between the name's start and the rank block, less a gap of 12. With rx at 552, a
  // block of 100 and the name at 54 this is 552 - 100 - 12 - 54 = 386.
  in.name_width = rx - rank_w - 12 - name_x;
  in.hover = hover;
  in.strip_width = w;
  in.strip_state = f.kind_drawn;
  in.strip_offset = f.offset;
  in.strip_opacity = f.opacity;
  in.preset_index = profile.config_mode;
  in.preset_text = profile.config_badge;
  in.bridge_ready = profile.bridge_ready;
  in.now_unix = now_unix;
  draw_lobby_status_card(in, live, clicked, hovered, slot);
  // Painted after the contents because `hovered` is settled only once they have been drawn; the
  // fill therefore lies over them and has to stay faint.
  if (hovered) {
    const float hw = resting_idle ? card_w : std::min(card_w, 215.0f);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(c0, ImVec2(c0.x + hw, c0.y + 46), col(kHoverFill), 7.0f);
    dl->AddRect(c0, ImVec2(c0.x + hw, c0.y + 46), col(Rgba{106, 32, 43}), 7.0f);
  }
  if (clicked) slot = profile_card_action(profile.persona_name, profile.known.account_chosen);

  // Rank block at the row's right edge.
  ImGui::SetCursorScreenPos(ImVec2(region.x1 - 42, region.y0 + (region.height() - 42) / 2));
  // No badge for a rank nobody knows.
  const bool rank_known = head.rank_name != kUnknownValue;
  icon_tile(textures,
            rank_known ? std::optional(fmt::format("rank_{}_{}", view.rank_tier, view.rank_subrank)) : std::nullopt, 42,
            42, rank_known ? "R" : "", std::nullopt, false);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float ty = region.y0 + (region.height() - (9 + 15 + 10.5f + 4)) / 2;
  text_at(dl, ImVec2(rx - text_width(head.rank_label, 9), ty), head.rank_label, 9, kIdleMuted);
  // The note's area runs from the rank's name to the region's right edge, so it includes the
  // badge.
  if (head.estimate &&
      ImGui::IsMouseHoveringRect(ImVec2(rx - text_width(head.rank_name, 15), ty), ImVec2(region.x1, ty + 38)))
    wrapped_tooltip(kRankEstimateNote);
  text_at(dl, ImVec2(rx - text_width(head.rank_name, 15), ty + 10), head.rank_name, 15,
          parse_hex_color(head.rank_color, kIdleWhite));
  const float mx = rx - text_width(head.matches, 10.5f);
  text_at(dl, ImVec2(mx, ty + 27), head.matches, 10.5f, kIdleMuted);
  // Stands in the 14 pixels counted into rank_w above; the repaint keeps it turning.
  if (head.loading) {
    ImGui::SetCursorScreenPos(ImVec2(mx - 14, ty + 27));
    busy_spinner(5, kIdleMuted);
    gui.request_repaint_after(std::chrono::milliseconds(80));
  }
}

// ---- Showcase ----

namespace {

// Paints an open arc of about 259 degrees with an arrow head at its end. a0 is the starting angle,
// so raising it from frame to frame turns the whole icon.
void draw_sync_icon(ImDrawList* dl, ImVec2 c, float a0, Rgba colour) {
  constexpr float kSweep = 4.523894f;
  ImVec2 pts[15];
  for (int i = 0; i < 15; ++i) {
    // 15 points make 14 segments, hence the division by 14: the last point falls exactly on the
    // arc's end, where the head is attached.
    const float a = a0 + float(i) / 14.0f * kSweep;
    pts[i] = ImVec2(c.x + 5.2f * std::cos(a), c.y + 5.2f * std::sin(a));
  }
  dl->AddPolyline(pts, 15, col(colour), 0, 1.4f);
  const float a1 = a0 + kSweep;
  const ImVec2 p(c.x + 5.2f * std::cos(a1), c.y + 5.2f * std::sin(a1));
  for (float d : {-0.55f, 0.55f}) {
    // A quarter turn past a1 is the arc's direction at its end. Both strokes run backwards from
    // the tip, 0.55 radians to either side of that direction.
    const float b = a1 + std::numbers::pi_v<float> / 2 + d;
    dl->AddLine(p, ImVec2(p.x - 3.2f * std::cos(b), p.y - 3.2f * std::sin(b)), col(colour), 1.4f);
  }
}

// One recent-match row, right-aligned so it ends at `right`.
void draw_recent_match_row(const PendingLocalMatch& m, const SyncIndicator& sync, float right, float y,
                           HistoryTabSlot& slot) {
  // Built from right to left, each part placed by the width of the one before: the icon, the
  // label, then the status and its spinner when a sync was asked for. With `right` at 500 the icon
  // starts at 482, and a 120 pixel label at 482 - 6 - 120 = 356.
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImGui::PushID(static_cast<int>(m.match_id ^ (m.match_id >> 32)));
  const ImVec2 icon(right - 18, y);
  ImGui::SetCursorScreenPos(icon);
  const bool icon_clicked = ImGui::InvisibleButton("##sync", ImVec2(18, 18));
  const bool icon_hovered = ImGui::IsItemHovered();
  if (icon_hovered) {
    wrapped_tooltip(fmt::format("Sync Match #{} now", m.match_id));
    dl->AddRectFilled(icon, ImVec2(icon.x + 18, icon.y + 18), IM_COL32(255, 255, 255, 22), 4.0f);
  }
  // Status 255 stands for no request; other values colour the icon blue and add the status text.
  const bool requested = sync.status != 255;
  const Rgba ic = requested ? kIdleBlue : icon_hovered ? kIdleWhite : kIdleLight;
  draw_sync_icon(dl, ImVec2(icon.x + 9, icon.y + 9), sync_icon_angle(sync), ic);
  if (icon_clicked) slot = history_tab_actions::SyncMatchNow{m.match_id};
  const Rgba oc = outcome_colour(m.outcome);
  const std::string label = pending_row_label(m);
  const float lw = text_width(label, 11);
  const float lx = icon.x - 6 - lw;
  ImGui::SetCursorScreenPos(ImVec2(lx, y + 2));
  bool label_hovered = false;
  const bool label_clicked = click_label("##label", label, 11, Rgba{oc.r, oc.g, oc.b, 235}, &label_hovered);
  if (label_hovered) {
    hand_cursor();
    dl->AddLine(ImVec2(lx, y + 15), ImVec2(lx + lw, y + 15), col(Rgba{oc.r, oc.g, oc.b, 170}), 1.0f);
    wrapped_tooltip(fmt::format("Open available details for Match #{} ({})", m.match_id, m.title));
  }
  if (label_clicked) slot = history_tab_actions::OpenMatch{m.match_id};
  if (requested) {
    const std::string_view st = sync_status_text(sync.status);
    const float sx = lx - 6 - text_width(st, 9.5f);
    text_at(dl, ImVec2(sx, y + 4), st, 9.5f, kIdleBlue);
    ImGui::SetCursorScreenPos(ImVec2(sx - 6 - 10, y + 4));
    busy_spinner(5, kIdleBlue);
  }
  ImGui::PopID();
}

// Draws the hero's tile with the name and figures beside it. A click on the tile flips
// picker_open, and `toggled` reports that flip so the picker drawn later in the frame is told of
// it.
void draw_hero_chip(Region r, const ShowcaseInputs& in, bool& picker_open, bool& toggled) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  std::optional<std::string> key;
  if (in.hero_shown) key = fmt::format("hero_{}", *in.hero_shown);
  // The dash stands for a hero that is not known, and gives a tile without initials.
  std::string fallback = in.view.focus_hero_name == "\u2014" ? std::string() : in.view.focus_hero_name.substr(0, 2);
  for (char& c : fallback) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const ImVec2 tile(r.x0, r.y0 + (r.height() - 46) / 2);
  ImGui::SetCursorScreenPos(tile);
  const WidgetResponse t = icon_tile(in.textures, key, 46, 46, fallback, picker_open ? kIdleGold : kIdleWhite, false);
  if (t.hovered) {
    hand_cursor();
    wrapped_tooltip("Click to choose Hideout hero");
    if (!picker_open) dl->AddRect(ImVec2(tile.x - 2, tile.y - 2), ImVec2(tile.x + 48, tile.y + 48), col(kIdleGold), 5.0f, 0, 2.0f);
  }
  if (t.clicked) {
    picker_open = !picker_open;
    toggled = true;
  }
  const float x = tile.x + 46 + 10;
  float y = tile.y - 2;
  text_at(dl, ImVec2(x, y), in.favourite ? "FAVORITE HERO" : "SELECTED HERO", 9, kIdleGold);
  y += 10;
  text_at(dl, ImVec2(x, y), in.view.focus_hero_name, 18.5f, kIdleWhite);
  y += 20.5f;
  float lx = x;
  auto piece = [&](const std::string& s, float size, Rgba c) {
    // Smaller pieces are centred on the 11.5 pixel line: the 10 pixel dots sit 0.75 lower. lx then
    // moves on by the piece's width and 5.
    text_at(dl, ImVec2(lx, y + (11.5f - size) / 2), s, size, c);
    lx += text_width(s, size) + 5;
  };
  const HeroChipFigures f = hero_chip_figures(in.view, in.profile.known);
  // No games, no win rate to judge.
  piece(f.win_rate, 11.5f, in.view.focus_hero_games > 0 ? win_rate_colour(in.view.focus_hero_winrate) : kIdleMuted);
  piece("\u2022", 10, kIdleMuted);
  piece(f.games, 11.5f, kIdleLight);
  piece("\u2022", 10, kIdleMuted);
  piece(f.kda, 11.5f, kIdleWhite);
}

constexpr Rgba kStageCardFill{40, 9, 15, 236};
constexpr Rgba kStageCardBorder{153, 51, 66};
constexpr float kStageCardPad = 12.0f;

// The stage card's text column at width `w` (its padding inside).
float stage_card_height(const HideoutStageNotice& n, float w) {
  // Repeats the type sizes and gaps of draw_stage_card; a change in one has to be made in the
  // other, or the text leaves its panel. With a title of 16, a body of 30, no detail and a button
  // of 24 the height is 12 + 16 + 6 + 30 + 8 + 24 + 12 = 108.
  const float inner = std::max(w - 2 * kStageCardPad, 40.0f);
  float h = kStageCardPad + sized_text_extent(n.title, 13.0f, inner).y + 6 + sized_text_extent(n.body, 11.5f, inner).y;
  if (!n.detail.empty()) h += 4 + sized_text_extent(n.detail, 10.5f, inner).y;
  if (n.settings_page) {
    const ImVec2 b = styled_button_size((n.button + "##hideout_settings").c_str(), secondary_button_style());
    if (b.x > inner) return std::numeric_limits<float>::infinity();  // too narrow for its button
    h += 8 + b.y;
  }
  return h + kStageCardPad;
}

// The card on its own dark panel: the title, the cause and what to do, the tool's own words
// beneath, and the button to the Settings page; compact, the title alone with the rest on hover.
void draw_stage_card(const HideoutStageNotice& n, const StageCardPlace& place, HistoryTabSlot& slot) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const Region& b = place.box;
  dl->AddRectFilled(ImVec2(b.x0, b.y0), ImVec2(b.x1, b.y1), col(kStageCardFill), 8.0f);
  dl->AddRect(ImVec2(b.x0, b.y0), ImVec2(b.x1, b.y1), col(kStageCardBorder), 8.0f, 0, 1.0f);
  const float inner = std::max(b.width() - 2 * kStageCardPad, 40.0f);
  // The compact form has no button, so the panel as a whole takes the click and the hover says
  // what it does.
  if (place.compact) {
    const std::string line = fit_text(n.title, 12.0f, inner);
    text_at(dl, ImVec2(b.x0 + kStageCardPad, (b.y0 + b.y1 - text_extent(line, 12.0f).y) / 2), line, 12.0f, kIdleRed);
    if (ImGui::IsMouseHoveringRect(ImVec2(b.x0, b.y0), ImVec2(b.x1, b.y1))) {
      const std::string click = n.settings_page ? "\n\nClick: " + n.button : std::string();
      ImGui::SetTooltip("%s\n%s%s%s%s", n.title.c_str(), n.body.c_str(), n.detail.empty() ? "" : "\n\n",
                        n.detail.c_str(), click.c_str());
      if (n.settings_page && ImGui::IsMouseClicked(ImGuiMouseButton_Left))
        slot = history_tab_actions::OpenSettings{*n.settings_page};
    }
    return;
  }
  ImGui::SetCursorScreenPos(ImVec2(b.x0 + kStageCardPad, b.y0 + kStageCardPad));
  sized_text(n.title, 13.0f, kIdleRed, inner);
  // sized_text leaves the cursor below its last wrapped line; reading that height back lets a
  // longer title push the body down. x has to be set again for each part.
  ImGui::SetCursorScreenPos(ImVec2(b.x0 + kStageCardPad, ImGui::GetCursorScreenPos().y + 6));
  sized_text(n.body, 11.5f, kIdleWhite, inner);
  if (!n.detail.empty()) {
    ImGui::SetCursorScreenPos(ImVec2(b.x0 + kStageCardPad, ImGui::GetCursorScreenPos().y + 4));
    sized_text(n.detail, 10.5f, kIdleMuted, inner);
  }
  if (n.settings_page) {
    const std::string label = n.button + "##hideout_settings";
    ImGui::SetCursorScreenPos(ImVec2(b.x0 + kStageCardPad, ImGui::GetCursorScreenPos().y + 8));
    if (secondary_button(label.c_str()).clicked) slot = history_tab_actions::OpenSettings{*n.settings_page};
  }
}

}  // namespace

// Handles the camera first, then paints from back to front: the scene, the shading, the cards and
// chips, and the hero picker last. `slot` is shared by these parts, and the latest action in that
// order stands.
void draw_hideout_showcase(platform::GuiContext& gui, float width, float height, ShowcaseState& scene,
                           const ShowcaseInputs& in, bool& hero_picker_open, HistoryTabSlot& slot) {
  const ImVec2 o = ImGui::GetCursorScreenPos();
  const float left = o.x, top = o.y, right = o.x + width, bottom = o.y + height;
  // Needs both the stage and a hero model; until then the dark cover is painted and resetting the
  // camera does nothing.
  const bool loaded = scene.showcase_stage_loaded && scene.studio_hero_model.has_value();
  // Camera.
  ImGui::SetNextItemAllowOverlap();
  // Covers the whole region and is submitted before the widgets, which may overlap it, so a drag
  // that starts on free ground moves the camera while a press on a widget goes to the widget.
  ImGui::InvisibleButton("##showcase_viewport", ImVec2(std::max(width, 1.0f), std::max(height, 1.0f)),
                         ImGuiButtonFlags_MouseButtonLeft);
  const ImGuiIO& io = ImGui::GetIO();
  // The item stays active while the button is held, so a drag goes on after the pointer leaves the
  // region. The threshold of 0 makes it follow from the first pixel.
  if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 0.0f))
    drag_showcase_camera(scene, io.MouseDelta.x, io.MouseDelta.y);
  if (ImGui::IsItemHovered()) scroll_showcase_camera(scene, io.MouseWheel * 100.0f);
  if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left) && loaded)
    reset_showcase_camera(scene);
  // Painting.
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(o, ImVec2(right, bottom), col(kIdleBackground));
  if (!loaded) dl->AddRectFilled(o, ImVec2(right, bottom), col(kEmptyViewport));
  // Has to be added before the gradients and texts, which are meant to lie over the scene.
  if (scene.studio_hero_model || scene.showcase_stage_loaded || scene.paint_always)
    ui::studio_paint_callback(dl, o, ImVec2(right, bottom), scene.viewport);
  // The clear end is the background colour with zero alpha instead of transparent black, so the
  // shading does not turn darker halfway.
  const Rgba bg = kIdleBackground, clear{bg.r, bg.g, bg.b, 0};
  paint_gradient_rect(dl, o, ImVec2(right, std::min(top + 116, bottom)), Rgba{bg.r, bg.g, bg.b, 215},
                      Rgba{bg.r, bg.g, bg.b, 215}, clear, clear);
  paint_gradient_rect(dl, ImVec2(left, std::max(bottom - 116, top)), ImVec2(right, bottom), clear, clear,
                      Rgba{bg.r, bg.g, bg.b, 232}, Rgba{bg.r, bg.g, bg.b, 232});
  // The right-hand shading grows with the width up to 96 pixels: 84 at a width of 300, and 96 at
  // 400, where 0.28 would give 112.
  const float band = std::min(0.28f * width, 96.0f);
  paint_gradient_rect(dl, ImVec2(right - band, top), ImVec2(right, bottom), clear, bg, bg, clear);
  // A newly loaded scene is revealed by thinning a cover in the background colour. It is painted
  // before the cards and chips, so these do not fade with it.
  if (loaded && scene.showcase_fade < 0.999f) {
    const uint8_t a = fade_in_alpha(scene.showcase_fade);
    if (a > 0) dl->AddRectFilled(o, ImVec2(right, bottom), col(Rgba{bg.r, bg.g, bg.b, a}));
  }

  // The last argument asks for the bottom row when it has something to show: the loading text or
  // the reset button.
  const ShowcaseLayout lay =
      showcase_layout(left, top, width, height, in.view.pending_rows.size(),
                      scene.showcase_stage_loading || scene.user_moved);
  draw_profile_card(gui, lay.profile_row, in.profile, in.view, in.live, in.textures, in.now_unix, slot);

  // The stage card (or the entering spinner) keeps off the model standing on the stage.
  {
    std::optional<HideoutStageNotice> notice = hideout_stage_card(in.game_dir_set, scene, in.hero_assets);
    // The stage's own notice comes first; the hero's is used only while nothing stands on the
    // stage.
    if (!notice && !loaded) notice = in.hero_notice;
    const Region area{left, top, right, bottom};
    // Without a standing hero or its box there is no model to keep clear of, and the place is
    // chosen from the other areas alone.
    const std::optional<Region> model = hero_on_stage(scene) && scene.model_box
                                            ? hero_screen_rect(scene.orbit_view, *scene.model_box, area)
                                            : std::nullopt;
    std::vector<Region> keep_off{lay.profile_row, lay.reset_row};
    if (lay.recent_list) keep_off.push_back(*lay.recent_list);
    keep_off.push_back(lay.hero_chip);
    if (notice) {
      // The height depends on how the text wraps, so the placing is given a function it can ask
      // for the height at a width, not a fixed size.
      draw_stage_card(*notice, stage_card_place(area, keep_off, model, [&](float w) { return stage_card_height(*notice, w); }),
                      slot);
    } else {
      // The hero asked for while another stands: it keeps the stage (and the chip) until the new one stands.
      const auto asked = scene.requested_studio_hero ? in.hero_assets.find(*scene.requested_studio_hero)
                                                     : in.hero_assets.end();
      // Empty when no hero was asked for or the hero list does not have it; the "Bringing in" line
      // is then left out, since it would have no name to say.
      const std::string asked_name = asked == in.hero_assets.end() ? std::string() : asked->second.name;
      const auto now = std::chrono::steady_clock::now();
      const HideoutWaits waits = showcase_waits(scene, asked_name, now);
      // The case of a finished stage whose next hero is still awaited. When the stage is loaded
      // and this is false, neither spinner nor text is drawn.
      const bool bringing = loaded && waits.hero && !asked_name.empty();
      if (!loaded || bringing) {
        const std::string t =
            bringing ? fmt::format("Bringing in {}...", asked_name) : entering_hideout_text(in.view.focus_hero_name);
        std::string why;
        for (const std::string& line : hideout_wait_lines(waits)) why += (why.empty() ? "" : "\n") + line;
        // Must add up to the offsets used for drawing below: 8 above, 20 for the spinner, 4, the
        // text, and 6 with the reasons if there are some, then 8. A 15 pixel text alone takes 55;
        // with 28 pixels of reasons it takes 89.
        const auto height = [&](float w) {
          const float inner = std::max(w - 2 * kStageCardPad, 40.0f);
          return 8 + 20 + 4 + text_extent(t, 12.5f).y + (why.empty() ? 0 : 6 + sized_text_extent(why, 11.0f, inner).y) + 8;
        };
        const StageCardPlace place = stage_card_place(area, keep_off, model, height);
        const float cx = (place.box.x0 + place.box.x1) / 2;
        // The plain entering line stands without a panel; one is added when there are reasons to
        // read or when a hero is already standing behind the text.
        if (!why.empty() || bringing)
          dl->AddRectFilled(ImVec2(place.box.x0, place.box.y0), ImVec2(place.box.x1, place.box.y1), col(kStageCardFill),
                            8.0f);
        ImGui::SetCursorScreenPos(ImVec2(cx - 10, place.box.y0 + 8));
        busy_spinner(10, kIdleWhite);
        text_at(dl, ImVec2(cx - text_width(t, 12.5f) / 2, place.box.y0 + 8 + 20 + 4), t, 12.5f, kIdleWhite);
        if (!why.empty()) {
          const float inner = std::max(place.box.width() - 2 * kStageCardPad, 40.0f);
          ImGui::SetCursorScreenPos(
              ImVec2(place.box.x0 + kStageCardPad, place.box.y0 + 8 + 20 + 4 + text_extent(t, 12.5f).y + 6));
          sized_text(why, 11.0f, kIdleMuted, inner);
        }
        // The time said ticks on, and the first words come once the wait has run long enough.
        gui.request_repaint_after(std::chrono::milliseconds(why.empty() ? 500 : 1000));
      }
    }
  }

  bool toggled = false;
  draw_hero_chip(lay.hero_chip, in, hero_picker_open, toggled);

  if (lay.recent_list) {
    const auto& rows = in.view.pending_rows;
    // Counts down with the test before the decrement, which is correct for an unsigned index and
    // for an empty list.
    for (size_t i = rows.size(); i-- > 0;) {
      // The last row sits at the list's bottom and the earlier ones go upwards in steps of 22:
      // three rows start 64, 42 and 20 pixels above y1. Rows that would start above the list's top
      // are skipped, so the last entries are the ones kept.
      const float y = lay.recent_list->y1 - float(rows.size() - i) * 22 + 2;
      if (y < lay.recent_list->y0) continue;
      const auto it = in.sync.find(rows[i].match_id);
      draw_recent_match_row(rows[i], it == in.sync.end() ? SyncIndicator{} : it->second, lay.recent_list->x1, y, slot);
    }
  }

  // Reset and loading row.
  {
    // x is the right edge still free. The reset button, when shown, moves it left, and the loading
    // text then takes its place beside the button or at the edge.
    float x = lay.reset_row.x1;
    const float y = lay.reset_row.y1 - 4 - 22;
    if (scene.user_moved) {
      ButtonStyle st;
      st.size = 12;
      st.text = kIdleWhite;
      st.fill = Rgba{255, 255, 255, 24};
      st.border = Rgba{0, 0, 0, 0};
      st.border_width = 0;
      st.radius = 4;
      st.min_size = ImVec2(24, 22);
      const ImVec2 bs = styled_button_size("Reset View", st);
      x -= bs.x;
      ImGui::SetCursorScreenPos(ImVec2(x, y));
      const WidgetResponse b = styled_button("Reset View", st);
      if (b.hovered) wrapped_tooltip("Reset Hideout camera framing");
      // The button shows as soon as the view was moved, but a click has no effect until the stage
      // and hero are there.
      if (b.clicked && loaded) reset_showcase_camera(scene);
      x -= 6;
    }
    if (scene.showcase_stage_loading) {
      ImGui::SetCursorScreenPos(ImVec2(x - 20, y + 1));
      busy_spinner(10, kIdleWhite);
      const char* t = "Loading Hideout...";
      text_at(dl, ImVec2(x - 26 - text_width(t, 10.5f), y + 5), t, 10.5f, kIdleGold);
    }
  }

  // Hero picker.
  const std::vector<HeroPickerEntry> entries = hero_picker_entries(in.view.hero_list, in.hero_assets);
  const PickerPlacement pp = hero_picker_placement(left, top, bottom, entries.size());
  if (auto picked = hero_picker_grid(in.textures, entries, in.hero_shown, ImVec2(pp.x, pp.y), pp.height,
                                     "showcase_hero_picker_grid", toggled, hero_picker_open))
    slot = history_tab_actions::SelectHero{*picked};

  // The widgets above moved the cursor about, so it is set to the region's lower left corner for
  // whatever follows.
  ImGui::SetCursorScreenPos(ImVec2(left, bottom));
}

}  // namespace vv::ui
