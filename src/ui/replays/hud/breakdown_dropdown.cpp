// The damage breakdown dropdown.
#include "src/ui/replays/hud/breakdown_dropdown.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "src/ui/components/colors.h"
#include "src/ui/components/widget_math.h"
#include "src/ui/replays/hud/breakdown_list.h"
#include "src/ui/replays/hud/hud_text.h"
#include "src/ui/replays/hud/progression_chart.h"

namespace vv::ui::hud {
namespace {

// Starts a new line when the next item of width w does not fit before right_edge.
void wrap_before(float w, float right_edge, bool first) {
  if (first) return;
  ImGui::SameLine();
  // SameLine has already put the cursor after the previous item, spacing included, so the test
  // uses the true start; NewLine takes it back to a fresh line.
  if (ImGui::GetCursorScreenPos().x + w > right_edge) ImGui::NewLine();
}

// A vertical scroll area at most max_h high: as high as its content was in the last frame.
template <class Body>
void scroll_area(float width, float max_h, const Body& body) {
  ImGuiStorage* storage = ImGui::GetStateStorage();
  // The key depends on the ID stack, so a caller that pushes a different id gets its own height;
  // with nothing stored yet the area starts at max_h.
  const ImGuiID key = ImGui::GetID("##scroll_content_h");
  const float last = storage->GetFloat(key, max_h);
  ImGui::BeginChild("##scroll", ImVec2(width, std::clamp(last, 1.0f, max_h)), ImGuiChildFlags_None);
  body();
  // The cursor stands one item spacing below the last item, and its window position counts the
  // scroll offset, so this is the full content height however far the area is scrolled.
  const float content = ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y;
  ImGui::EndChild();
  // Stored after EndChild, for the next frame; growing or shrinking content is therefore followed
  // one frame late.
  storage->SetFloat(key, content);
}

}  // namespace

// Lays the dropdown out under yb, the bar's bottom edge, centred below the card as far as the 8
// point side margins of R allow. With R from 0 to 800 in height and yb 60 the height limit is 470,
// y is 61 and the bridge runs from 59 to 62.
DropdownGeometry dropdown_geometry(const ScreenRect& R, float yb, float card_left, float card_right) {
  DropdownGeometry g;
  g.width = std::min(std::max(R.width() - 16, 180.0f), 344.0f);
  g.height_limit = std::min(std::max(R.max_y - yb - 4, 48.0f), 470.0f);
  g.compact = R.height() < 260 || g.height_limit < 220;
  g.margin = g.compact ? 4.0f : 10.0f;
  // When R is too narrow for both margins the upper bound becomes the left one, so the left margin
  // wins.
  g.x = std::min(std::max(R.min_x + 8, (card_left + card_right) / 2 - g.width / 2), std::max(R.max_x - g.width - 8, R.min_x + 8));
  // With R.max_y 100, yb 70 and R.min_y at most 50, the limit is raised to 48 and y becomes 50,
  // above the bar's bottom edge; then no bridge is made.
  g.y = std::min(yb + 1, std::max(R.min_y, R.max_y - g.height_limit - 2));
  // The bridge overlaps both sides of the gap by a little and spans the card and the dropdown, so
  // the pointer can cross from one to the other without leaving covered ground.
  if (g.y > yb) g.bridge = ScreenRect{std::min(card_left, g.x) - 4, yb - 1, std::max(card_right, g.x + g.width) + 4, g.y + 1};
  return g;
}

std::string hotkey_label(const std::vector<SlotRow>& rows, uint8_t slot) {
  const auto it = std::find_if(rows.begin(), rows.end(), [&](const SlotRow& r) { return r.slot == slot; });
  if (it == rows.end()) return "";
  // The number is the row's place among its own team in list order, itself included: teams 2, 3, 2
  // give 1, Shift+1 and 2. Sorting the rows differently changes the labels.
  const auto n = std::count_if(rows.begin(), it + 1, [&](const SlotRow& r) { return r.team == it->team; });
  return it->team == 2 ? fmt::format("{}", n) : fmt::format("Shift+{}", n);
}

std::string dropdown_subtitle(std::string_view hero, uint8_t level, std::string_view hotkey, bool narrow) {
  if (!hotkey.empty()) return fmt::format("{} \u00b7 Lv {} \u00b7 [{}]", clip_with_ellipsis(hero, narrow ? 6 : 10), level, hotkey);
  return fmt::format("{} \u00b7 Lv {}", clip_with_ellipsis(hero, narrow ? 8 : 13), level);
}

const std::vector<WindowOption>& window_options() {
  static const std::vector<WindowOption> options{
      {"Current Life", {DamageWindowMode::ThisLife, 0.0f}},
      {"Full Match", {DamageWindowMode::MatchSoFar, 0.0f}},
      {"60s", {DamageWindowMode::LastSeconds, 60.0f}},
      {"5m", {DamageWindowMode::LastSeconds, 300.0f}},
  };
  return options;
}

bool window_selected(const DamageWindowChoice& current, const DamageWindowChoice& option) {
  if (current.mode != option.mode) return false;
  // Seconds matter only for LastSeconds; a choice of 120 seconds there highlights none of the
  // buttons.
  return option.mode != DamageWindowMode::LastSeconds || current.seconds == option.seconds;
}

bool window_selector(DamageWindowChoice& window) {
  bool changed = false;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, 3));
  const float right_edge = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
  bool first = true;
  for (const WindowOption& o : window_options()) {
    const bool on = window_selected(window, o.value);
    const std::string label = fmt::format("{}##hud_window_{}", o.label, o.label);
    ButtonStyle s{9.5f, on ? kWhite : kMutedText, on ? Rgba{0x34, 0x3E, 0x52} : Rgba{0x1C, 0x1E, 0x24},
                  on ? Rgba{0xFF, 0xD1, 0x47} : kPlateBorder, 1.0f};
    s.radius = 4.0f;
    s.min_size = ImVec2(46, 18);
    s.hand_cursor = true;
    // Measured with the same label and style as the button drawn next, or the wrapping would not
    // match.
    wrap_before(styled_button_size(label.c_str(), s).x, right_edge, first);
    first = false;
    // Clicking the current option reports no change. Buttons already drawn keep their old colours
    // until the next frame.
    if (styled_button(label.c_str(), s).clicked && !(window == o.value)) {
      window = o.value;
      changed = true;
    }
  }
  ImGui::PopStyleVar();
  return changed;
}

std::vector<StatChip> stat_chips(const DamageWindow& t) {
  return {
      {"K/D/A", fmt::format("{}/{}/{}", t.kills, t.deaths, t.assists), {0xFF, 0xFF, 0xFF}},
      {"Souls", format_thousands(t.souls), {0x52, 0xE0, 0xA8}},
      {"LH/D", fmt::format("{}/{}", t.last_hits, t.denies), kPaleText},
      {"Hero", format_thousands(t.hero_damage), {0xE5, 0xA3, 0x2E}},
      {"Obj", format_thousands(t.objective_damage), {0xEB, 0xC4, 0x78}},
      {"Heal", format_thousands(t.healing_done), {0x34, 0xD9, 0x7B}},
  };
}

void stat_chip(const StatChip& c) {
  ImGuiPainter painter = window_painter();
  // The leading space is the gap between label and value; player_stat_strip measures the same
  // strings at the same sizes, so change both together.
  const std::string value = fmt::format(" {}", c.value);
  const Point2 a = painter.text_size_in(9.0f, c.label, TextFont::Prop);
  const Point2 b = painter.text_size_in(9.5f, value, TextFont::Prop);
  const ScreenRect r = allocate(a[0] + b[0], std::max(a[1], b[1]));
  const float mid = (r.min_y + r.max_y) / 2;
  paint_text(painter, {{r.min_x, mid}, kLeftCentre, 9.0f, kMutedText, c.label});
  paint_text(painter, {{r.min_x + a[0], mid}, kLeftCentre, 9.5f, c.color, value});
}

void player_stat_strip(const DamageWindow& totals) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  ImDrawList* dl = window->DrawList;
  // The strip's height depends on how the chips wrap, so chips go to channel 1 first and the plate
  // behind them is added to channel 0 once the group's end is known.
  dl->ChannelsSplit(2);
  dl->ChannelsSetCurrent(1);
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  ImGui::SetCursorScreenPos(ImVec2(start.x + 8, start.y + 5));
  ImGui::BeginGroup();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(10, 2));
  const float right_edge = start.x + width - 8;
  bool first = true;
  ImGuiPainter painter = window_painter();
  for (const StatChip& c : stat_chips(totals)) {
    const float w = painter.text_size_in(9.0f, c.label, TextFont::Prop)[0] +
                    painter.text_size_in(9.5f, fmt::format(" {}", c.value), TextFont::Prop)[0];
    wrap_before(w, right_edge, first);
    first = false;
    stat_chip(c);
  }
  ImGui::PopStyleVar();
  ImGui::EndGroup();
  const ImVec2 end = ImGui::GetItemRectMax();
  const ImVec2 max(start.x + width, end.y + 5);
  dl->ChannelsSetCurrent(0);
  dl->AddRectFilled(start, max, col(premul(0x0A, 0x0C, 0x0F, 0xD2)), 4.0f);
  dl->AddRect(start, max, col(Rgba{0x2E, 0x32, 0x3C}), 4.0f, 0, 1.0f);
  dl->ChannelsMerge();
  // The cursor returns to the top so that the whole plate, padding included, counts as one item in
  // the layout.
  ImGui::SetCursorScreenPos(start);
  ImGui::Dummy(ImVec2(width, max.y - start.y));
}

// Hashed without the ID stack, so the key is the same wherever it is asked for; the rectangle's
// four floats sit at the next four keys.
unsigned dropdown_area_key() { return ImHashStr("hud_breakdown_dropdown_area"); }

std::optional<ScreenRect> stored_dropdown_area() {
  // Storage belongs to the current window, so this must run inside the window from which the
  // dropdown was drawn. It returns the rectangle of the last frame that drew it.
  ImGuiStorage* s = ImGui::GetStateStorage();
  const unsigned k = dropdown_area_key();
  if (!s->GetBool(k, false)) return std::nullopt;
  return ScreenRect{s->GetFloat(k + 1), s->GetFloat(k + 2), s->GetFloat(k + 3), s->GetFloat(k + 4)};
}

DropdownFrame dropdown_frame(const ScreenRect& avail, float bar_bottom, float card_left, float card_right) {
  DropdownFrame f;
  f.geometry = dropdown_geometry(avail, bar_bottom, card_left, card_right);
  const DropdownGeometry& g = f.geometry;
  const float m = g.margin;
  const float content_width = std::max(g.width - 2 * m, 120.0f);  // inside the margins
  f.at = ImVec2(g.x, g.y);
  // Equal least and greatest widths fix the width, while auto-resize chooses the height up to the
  // limit.
  f.min_size = ImVec2(content_width + 2 * m, 0);
  f.max_size = ImVec2(content_width + 2 * m, std::max(g.height_limit - 2 * m, 36.0f) + 2 * m);
  f.scroll_width = std::max(content_width - 16, 100.0f) + 16;
  // A limit of 470 gives 315, cut to 290; a compact limit of 200 with margin 4 gives 158. Compact
  // leaves out only 34 because the selector and the statistics scroll too.
  f.scroll_height = g.compact ? std::max(g.height_limit - 2 * m - 34, 24.0f) : std::clamp(g.height_limit - 155, 40.0f, 290.0f);
  return f;
}

// Builds the header as plain data, which draw_dropdown_header then draws. A slot missing from rows
// becomes Player on team 2, and hotkey_label leaves its key out.
DropdownHeader dropdown_header(const std::vector<SlotRow>& rows, uint8_t slot, uint8_t level, const std::string& hero,
                               bool pinned, bool outgoing, bool narrow) {
  DropdownHeader h;
  const auto row = std::find_if(rows.begin(), rows.end(), [&](const SlotRow& r) { return r.slot == slot; });
  const std::string name = row != rows.end() ? row->name : "Player";
  h.team = row != rows.end() ? row->team : 2;
  h.portrait_side = narrow ? 22.0f : 30.0f;
  h.initials = name_initials(hero);
  h.initials_size = narrow ? 8.5f : 10.5f;
  h.spacing_x = narrow ? std::optional<float>(4.0f) : std::nullopt;
  h.name = clip_with_ellipsis(name, narrow ? 9 : 14);
  h.subtitle = dropdown_subtitle(hero, level, hotkey_label(rows, slot), narrow);
  h.name_size = narrow ? 10.0f : 11.5f;
  h.subtitle_size = narrow ? 8.5f : 9.5f;

  // Close, pin and direction, placed right to left.
  h.button_side = narrow ? 18.0f : 20.0f;
  const float b = h.button_side;
  ButtonStyle close{narrow ? 9.5f : 11.0f, kWhite, {0x2A, 0x2E, 0x36}, {0, 0, 0, 0}, 0.0f};
  close.radius = 4.0f, close.min_size = ImVec2(b, b), close.hand_cursor = true;
  h.close = {"\u2715##hud_dd_close", close, "Close"};
  ButtonStyle pin{narrow ? 7.5f : 8.5f, pinned ? Rgba{0xFF, 0xD1, 0x47} : kMutedText,
                  pinned ? Rgba{0x38, 0x2E, 0x16} : Rgba{0x22, 0x26, 0x2E}, {0, 0, 0, 0}, 0.0f};
  pin.radius = 4.0f, pin.min_size = ImVec2(narrow ? 24.0f : 28.0f, b), pin.hand_cursor = true;
  h.pin = {"PIN##hud_dd_pin", pin, "Pin / Unpin dropdown"};
  const std::string dir = outgoing ? (narrow ? "OUT \u21bb" : "OUTGOING \u21bb") : (narrow ? "INC \u21bb" : "INCOMING \u21bb");
  ButtonStyle d{narrow ? 8.5f : 9.5f, kWhite, {0x26, 0x2A, 0x34}, kPlateBorder, 1.0f};
  d.radius = 4.0f, d.min_size = ImVec2(narrow ? 52.0f : 82.0f, b), d.hand_cursor = true;
  h.direction = {dir + "##hud_dd_dir", d, "Switch between Outgoing and Incoming damage"};
  return h;
}

// Returns left edges in the order close, pin, direction, which draw_dropdown_header indexes. With
// right 300 and widths 20, 28 and 82 they are 280, 248 and 162.
std::array<float, 3> header_button_lefts(const DropdownHeader& h, float right) {
  std::array<float, 3> out{};
  const DropdownButton* order[3] = {&h.close, &h.pin, &h.direction};
  for (size_t i = 0; i < 3; ++i) {
    right -= styled_button_size(order[i]->label.c_str(), order[i]->style).x;
    out[i] = right;
    right -= 4;
  }
  return out;
}

namespace {

// The header row at the cursor: portrait, name and subtitle, then the buttons on the right.
void draw_dropdown_header(const DropdownHeader& h, uint32_t hero_id, ReplayViewState& view, const TextureStore& textures) {
  ImGuiPainter painter = window_painter();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(h.spacing_x.value_or(ImGui::GetStyle().ItemSpacing.x), 1.0f));
  const float side = h.portrait_side;
  const ScreenRect portrait = allocate(side, side);
  if (const auto tex = first_texture(textures, {fmt::format("hero_{}", hero_id)})) {
    paint_texture(painter, *tex, portrait, kWhite);
  } else {
    painter.rect_filled(rect_min(portrait), rect_max(portrait), premul(0x0A, 0x0C, 0x0F, 0xD2), 4.0f);
    paint_text(painter, {{(portrait.min_x + portrait.max_x) / 2, (portrait.min_y + portrait.max_y) / 2}, kCentre,
                         h.initials_size, kPaleText, h.initials});
  }
  painter.rect(rect_min(portrait), rect_max(portrait), team_color(h.team), 4.0f, 1.2f);
  ImGui::SameLine();
  ImGui::BeginGroup();
  const ScreenRect l1 = allocate(painter.text_size_in(h.name_size, h.name, TextFont::Prop)[0], h.name_size + 2);
  painter.text_in(rect_min(l1), h.name_size, kWhite, h.name, TextFont::Prop);
  const ScreenRect l2 = allocate(painter.text_size_in(h.subtitle_size, h.subtitle, TextFont::Prop)[0], h.subtitle_size + 2);
  painter.text_in(rect_min(l2), h.subtitle_size, team_color(h.team), h.subtitle, TextFont::Prop);
  ImGui::EndGroup();
  ImGui::PopStyleVar();

  // The buttons, vertically centred on the row.
  const float row_h = std::max(side, l2.max_y - portrait.min_y);
  const float by = portrait.min_y + (row_h - h.button_side) / 2;
  // The buttons move the cursor freely; it is saved here and put back at the end so the next part
  // starts under the header row.
  const ImVec2 after = ImGui::GetCursorScreenPos();
  const std::array<float, 3> lefts = header_button_lefts(h, content_right());
  const auto button = [&](const DropdownButton& b, float left) {
    ImGui::SetCursorScreenPos(ImVec2(left, by));
    const WidgetResponse r = styled_button(b.label.c_str(), b.style);
    if (r.hovered) hover_text(b.hover);
    return r.clicked;
  };
  // Closing also unpins. The slot reaches the rest of the drawing by value, so this frame still
  // finishes normally.
  if (button(h.close, lefts[0])) {
    view.breakdown_slot.reset();
    view.breakdown_pinned = false;
  }
  if (button(h.pin, lefts[1])) view.breakdown_pinned = !view.breakdown_pinned;
  // The list reads this flag later in the same frame, while the button's own text, built earlier,
  // changes in the next.
  if (button(h.direction, lefts[2])) view.breakdown_outgoing = !view.breakdown_outgoing;
  ImGui::SetCursorScreenPos(after);
}

}  // namespace

// Decides everything that needs no drawing: totals, hero, frame, bridge and the order of the
// parts. The totals use the window chosen in view now, so a click in the selector shows up in the
// next frame's numbers.
DropdownLayout dropdown_layout(const ScreenRect& avail, float bar_bottom, float card_left, float card_right,
                               const ScreenRect& clip, uint8_t slot, const ReplayViewState& view,
                               const ReplayTimeline& timeline, const std::vector<SlotRow>& rows,
                               const std::map<uint32_t, HeroAsset>& hero_names, const BuildsCatalog* catalog) {
  DropdownLayout l;
  l.totals = damage_window_totals(timeline, slot, view.current_time_s, view.damage_window.mode, view.damage_window.seconds);
  const auto row = std::find_if(rows.begin(), rows.end(), [&](const SlotRow& r) { return r.slot == slot; });
  l.hero_id = row != rows.end() ? row->hero_id : 0;
  l.hero = replay_hero_name(l.hero_id, hero_names, catalog);
  l.frame = dropdown_frame(avail, bar_bottom, card_left, card_right);
  if (const auto& bridge = l.frame.geometry.bridge) {
    const ScreenRect b{std::max(bridge->min_x, clip.min_x), std::max(bridge->min_y, clip.min_y),
                       std::min(bridge->max_x, clip.max_x), std::min(bridge->max_y, clip.max_y)};
    // InvisibleButton needs a size above zero, so a bridge clipped away entirely is dropped.
    if (b.max_x > b.min_x && b.max_y > b.min_y) l.bridge_button = b;
  }
  using enum DropdownPart;
  // With enough height the selector and the strip stay put and only chart and list scroll; compact
  // puts all four in the scroll area, so that only the header stays above it.
  if (!l.frame.geometry.compact) {
    l.above_scroll = {{WindowSelector, 5}, {StatStrip, 5}};
    l.scroll_space = 6;
    l.in_scroll = {{Chart, 0}, {List, 6}};
  } else {
    l.scroll_space = 2;
    l.in_scroll = {{WindowSelector, 0}, {StatStrip, 3}, {Chart, 4}, {List, 6}};
  }
  return l;
}

void draw_damage_breakdown_dropdown(const DropdownLayout& l, uint8_t slot, ReplayViewState& view,
                                    const ReplayTimeline& timeline, const std::vector<SlotRow>& rows,
                                    const std::map<uint32_t, HeroAsset>& hero_names,
                                    const std::map<uint32_t, ItemAsset>& items, const BuildsCatalog* catalog,
                                    const TextureStore& textures) {
  const DropdownFrame& f = l.frame;
  ImGuiStorage* storage = ImGui::GetStateStorage();  // the viewport window's

  if (l.bridge_button) {
    const ScreenRect& b = *l.bridge_button;
    // The bridge is submitted in the viewport window, before the dropdown's Begin; restoring the
    // cursor lets that window's own layout continue where it was.
    const ImVec2 saved = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(b.min_x, b.min_y));
    ImGui::InvisibleButton("##hud_dropdown_bridge", ImVec2(b.max_x - b.min_x, b.max_y - b.min_y));
    ImGui::SetCursorScreenPos(saved);
  }

  const float m = f.geometry.margin;
  ImGui::SetNextWindowPos(f.at);
  ImGui::SetNextWindowSizeConstraints(f.min_size, f.max_size);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(m, m));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 6.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, col(premul(0x13, 0x15, 0x19, 0xF4)));
  ImGui::PushStyleColor(ImGuiCol_Border, col(kPlateBorder));
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                                 ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
  ImVec2 area_min, area_max;
  if (ImGui::Begin("##hud_breakdown_dropdown", nullptr, flags)) {
    // Raised each frame, as the window does not take focus when it appears and could otherwise lie
    // behind others.
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    const bool narrow = ImGui::GetContentRegionAvail().x <= 300.0f;
    draw_dropdown_header(
        dropdown_header(rows, slot, l.totals.level, l.hero, view.breakdown_pinned, view.breakdown_outgoing, narrow),
        l.hero_id, view, textures);

    const auto draw_parts = [&](const std::vector<DropdownStep>& steps) {
      for (const DropdownStep& s : steps) {
        if (s.space_before > 0) space(s.space_before);
        switch (s.part) {
          case DropdownPart::WindowSelector: window_selector(view.damage_window); break;
          case DropdownPart::StatStrip: player_stat_strip(l.totals); break;
          case DropdownPart::Chart: progression_chart(view, l.totals.series); break;
          case DropdownPart::List:
            damage_breakdown_list(view.breakdown_outgoing, l.hero_id, l.totals, timeline, hero_names, items, catalog,
                                  textures);
            break;
        }
      }
    };
    ImGui::PushID("hud_dropdown_scroll");
    // The slot in the ID stack gives each player a separate scroll position and remembered height
    // in scroll_area.
    ImGui::PushID(slot);
    draw_parts(l.above_scroll);
    space(l.scroll_space);
    scroll_area(f.scroll_width, f.scroll_height, [&] { draw_parts(l.in_scroll); });
    ImGui::PopID();
    ImGui::PopID();
    // Read before End, while these calls still refer to the dropdown; after it they would describe
    // the viewport window.
    area_min = ImGui::GetWindowPos();
    area_max = ImVec2(area_min.x + ImGui::GetWindowSize().x, area_min.y + ImGui::GetWindowSize().y);
  }
  // End must follow Begin even when that returns false, and the pops match the three style values
  // and two colours pushed above.
  ImGui::End();
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(3);
  const unsigned k = dropdown_area_key();
  // Goes to the storage taken before Begin, where stored_dropdown_area looks; the dropdown's own
  // storage would hide it.
  storage->SetBool(k, true);
  storage->SetFloat(k + 1, area_min.x);
  storage->SetFloat(k + 2, area_min.y);
  storage->SetFloat(k + 3, area_max.x);
  storage->SetFloat(k + 4, area_max.y);
}

// Runs one frame of the dropdown: computes the layout, with the current window's clip rectangle,
// then draws it. The layout comes first and is not touched while drawing, although the header and
// the selector change view on the way.
void damage_breakdown_dropdown(const ScreenRect& avail, float bar_bottom, float card_left, float card_right, uint8_t slot,
                               ReplayViewState& view, const ReplayTimeline& timeline, const std::vector<SlotRow>& rows,
                               const std::map<uint32_t, HeroAsset>& hero_names, const std::map<uint32_t, ItemAsset>& items,
                               const BuildsCatalog* catalog, const TextureStore& textures) {
  const ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 cmin = dl->GetClipRectMin(), cmax = dl->GetClipRectMax();
  const DropdownLayout layout = dropdown_layout(avail, bar_bottom, card_left, card_right, {cmin.x, cmin.y, cmax.x, cmax.y},
                                                slot, view, timeline, rows, hero_names, catalog);
  draw_damage_breakdown_dropdown(layout, slot, view, timeline, rows, hero_names, items, catalog, textures);
}

}  // namespace vv::ui::hud
