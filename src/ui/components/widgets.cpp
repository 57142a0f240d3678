/*
 * Draws the shared widgets with Dear ImGui. The clickable ones reserve their box and take input
 * through an InvisibleButton, then paint over it with the window's draw list and report the click.
 * The named button styles feed styled_button, which takes its box from styled_button_size, so
 * layout code can ask for the same size beforehand. Pictures are looked up by key in a texture
 * store, with text drawn in their place when the key is not there. hero_picker_grid puts hero
 * tiles into a popup window with its own closing rules.
 */
#include "src/ui/components/widgets.h"

#include <fmt/format.h>
#include <imgui_internal.h>

#include <algorithm>

#include "src/core/text.h"
#include "src/ui/components/fonts.h"
#include "src/ui/components/widget_math.h"

namespace vv::ui {
namespace {



// Text larger than the box spills over equally on opposite sides, as nothing is clipped here;
// callers shorten it first where that matters.
void centred_text(ImDrawList* dl, ImVec2 min, ImVec2 max, std::string_view text, float size, Rgba colour,
                  ImFont* font = nullptr) {
  if (!font) font = ImGui::GetFont();
  const ImVec2 e = text_extent(text, size, font);
  const ImVec2 at((min.x + max.x - e.x) * 0.5f, (min.y + max.y - e.y) * 0.5f);
  dl->AddText(font, size, at, col(colour), text.data(), text.data() + text.size());
}

// Reads ImGui's record of the last submitted item, so it must run before another item is added.
WidgetResponse last_item(bool clicked) {
  return {clicked, ImGui::IsItemHovered(), ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
}

}  // namespace

ImU32 col(Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }

ImVec2 text_extent(std::string_view text, float size, ImFont* font) {
  if (!font) font = ImGui::GetFont();
  // FLT_MAX and a wrap width of 0 measure the text without a width limit or wrapping.
  return font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
}

std::string fit_text(std::string_view text, float size, float width, ImFont* font) {
  // Measures with the same size and font as the later drawing must use, otherwise the shortened
  // text may not fit.
  return fit_to_width(text, width, [&](std::string_view t) { return text_extent(t, size, font).x; });
}

// ImGui adds the vertical item spacing after the dummy, so it is taken off here: 10 points with a
// spacing of 4 make a dummy of 6. A request below the spacing still takes the full spacing.
void space(float points) { ImGui::Dummy(ImVec2(0.0f, std::max(points - ImGui::GetStyle().ItemSpacing.y, 0.0f))); }

float content_right() { return ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x; }

void extend_content_to_cursor() {
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  // Moving the cursor by itself does not enlarge a window's content. Raising CursorMaxPos makes
  // the skipped area count for auto-sizing and scrolling.
  w->DC.CursorMaxPos = ImMax(w->DC.CursorMaxPos, w->DC.CursorPos);
}

ImTextureID texture_id(const platform::TextureHandle& t) { return static_cast<ImTextureID>(t.id); }

namespace {

ImFont* button_face(const ButtonStyle& s) { return s.strong ? strong_font() : ImGui::GetFont(); }

std::string_view shown_label(const char* label) {
  std::string_view shown(label);
  // Follows ImGui's label rule: "Save##top" shows "Save", while the whole label still serves as
  // the ID.
  if (const size_t hidden = shown.find("##"); hidden != std::string_view::npos) shown = shown.substr(0, hidden);
  return shown;
}

}  // namespace

ImVec2 styled_button_size(const char* label, const ButtonStyle& s) {
  const ImVec2 pad = ImGui::GetStyle().FramePadding;
  const ImVec2 e = text_extent(shown_label(label), s.size, button_face(s));
  // The minimum size applies per axis and includes the padding: a 30 wide text with 8 of padding
  // on each side is 46 wide, or min_size.x if that is larger.
  return ImVec2(std::max(e.x + 2 * pad.x, s.min_size.x), std::max(e.y + 2 * pad.y, s.min_size.y));
}

WidgetResponse styled_button(const char* label, const ButtonStyle& s) {
  const std::string_view shown = shown_label(label);
  const ImVec2 box = styled_button_size(label, s);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  // The full label goes in, hidden part included, so that buttons with equal visible text can have
  // different IDs.
  const bool clicked = ImGui::InvisibleButton(label, box);
  const bool hovered = ImGui::IsItemHovered();
  if (hovered && s.hand_cursor) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 max(pos.x + box.x, pos.y + box.y);
  // A fill with zero alpha is skipped, which is how the close button and unselected segments stay
  // see-through.
  if (s.fill.a != 0) dl->AddRectFilled(pos, max, col(s.fill), s.radius, s.corners);
  if (s.border_width > 0) dl->AddRect(pos, max, col(s.border), s.radius, s.corners, s.border_width);
  centred_text(dl, pos, max, shown, s.size, s.text, button_face(s));
  return {clicked, hovered, pos, max};
}

namespace {
ButtonStyle strong_style(ButtonStyle s) {
  s.strong = true;
  return s;
}
}  // namespace

ButtonStyle secondary_button_style() { return strong_style({12.0f, kWhite, kSecondaryFill, kSecondaryBorder}); }

WidgetResponse secondary_button(const char* label) { return styled_button(label, secondary_button_style()); }

ButtonStyle accent_button_style() { return strong_style({12.5f, kDarkText, kGold, kLightGold}); }

WidgetResponse accent_button(const char* label) { return styled_button(label, accent_button_style()); }

ButtonStyle light_button_style() { return strong_style({12.5f, kDarkText, kWhite, kWhite}); }

WidgetResponse light_button(const char* label) { return styled_button(label, light_button_style()); }

ButtonStyle close_x_button_style() {
  ButtonStyle s{11.5f, kRedText, {0, 0, 0, 0}, kDarkRedBorder};
  s.radius = 4.0f;
  s.hand_cursor = true;
  s.strong = true;
  return s;
}

// The ID is the same at each call, so several close buttons in one window need an ID pushed around
// each.
WidgetResponse close_x_button() { return styled_button("\u00d7##close_x", close_x_button_style()); }

WidgetResponse icon_tile(const TextureStore& textures, const std::optional<std::string>& key, float width,
                         float height, std::string_view fallback, std::optional<Rgba> border, bool dimmed) {
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const ImVec2 max(min.x + width, min.y + height);
  // The texture key separates tiles in a row. Tiles without a key share "##none", and repeated
  // keys clash too, so callers with such tiles must push an ID of their own.
  ImGui::PushID(key ? key->c_str() : "##none");
  const bool clicked = ImGui::InvisibleButton("##tile", ImVec2(width, height));
  ImGui::PopID();
  WidgetResponse r = last_item(clicked);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // A missing key and a key not in the store both end as textures.end(), which leads to the
  // fallback below.
  auto it = key && !textures.empty() ? textures.find(*key) : textures.end();
  if (it != textures.end()) {
    // Dimming tints the picture alone; the fallback face looks the same either way.
    const ImU32 tint = dimmed ? IM_COL32(120, 120, 120, 220) : IM_COL32_WHITE;
    dl->AddImage(texture_id(it->second), min, max, ImVec2(0, 0), ImVec2(1, 1), tint);
    // The inset is half the 1.5 line width, which keeps the outline inside the tile. A picture
    // without a given border gets none, whereas the fallback then takes the dark red one.
    if (border)
      dl->AddRect(ImVec2(min.x + 0.75f, min.y + 0.75f), ImVec2(max.x - 0.75f, max.y - 0.75f), col(*border), 5.0f,
                  0, 1.5f);
    return r;
  }
  dl->AddRectFilled(min, max, col(kBackground), 6.0f);
  dl->AddRect(ImVec2(min.x + 0.5f, min.y + 0.5f), ImVec2(max.x - 0.5f, max.y - 0.5f),
              col(border.value_or(kDarkRedBorder)), 6.0f, 0, 1.0f);
  centred_text(dl, min, max, fallback, 13.0f, kMutedText);
  return r;
}

WidgetResponse item_icon_tile(const TextureStore& textures, const std::string& icon_key, std::string_view name,
                              std::string_view slot, uint32_t tier, uint32_t cost, float size) {
  const Rgba slot_colour = item_slot_color(slot);
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const ImVec2 max(min.x + size, min.y + size);
  // Two tiles with the same icon key in one ID scope would share an ID, so the caller must
  // separate repeated items.
  ImGui::PushID(icon_key.c_str());
  const bool clicked = ImGui::InvisibleButton("##item", ImVec2(size, size));
  ImGui::PopID();
  WidgetResponse r = last_item(clicked);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(min, max, col(kBackground), 4.0f);
  if (auto it = textures.find(icon_key); it != textures.end()) {
    dl->AddImage(texture_id(it->second), ImVec2(min.x + 1.5f, min.y + 1.5f), ImVec2(max.x - 1.5f, max.y - 1.5f));
  } else {
    centred_text(dl, min, max, item_initials(name), 9.5f, kMutedText);
  }
  // Drawn after the picture, so that the slot colour covers the picture's edge.
  dl->AddRect(ImVec2(min.x + 0.7f, min.y + 0.7f), ImVec2(max.x - 0.7f, max.y - 0.7f), col(slot_colour), 4.0f, 0,
              1.4f);
  // Tier 0 has no badge. Otherwise a 9 by 9 square sits one pixel in from the lower right corner:
  // in a tile 40 wide it runs from 30 to 39.
  if (tier != 0) {
    const ImVec2 bmin(max.x - 10, max.y - 10), bmax(max.x - 1, max.y - 1);
    dl->AddRectFilled(bmin, bmax, col(premul(24, 5, 8, 220)), 2.0f);
    centred_text(dl, bmin, bmax, std::to_string(tier), 8.0f, slot_colour);
  }
  // The text goes through "%s" because a percent sign in a name would otherwise be read as a
  // format.
  if (r.hovered) ImGui::SetTooltip("%s", item_hover_text(name, slot, tier, cost).c_str());
  return r;
}

WidgetResponse updating_tile(float width, float height, std::string_view hover) {
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const ImVec2 max(min.x + width, min.y + height);
  // The ID is fixed, so several of these tiles in one window need an ID pushed around each.
  const bool clicked = ImGui::InvisibleButton("##updating", ImVec2(width, height));
  WidgetResponse r = last_item(clicked);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(min, max, col(premul(58, 44, 14, 200)), 4.0f);
  dl->AddRect(ImVec2(min.x + 0.5f, min.y + 0.5f), ImVec2(max.x - 0.5f, max.y - 0.5f), col(kGold), 4.0f);
  // The dots take half the shorter side but at least 9: a 40 by 24 tile gives 12, a 14 by 14 one
  // gives 9.
  centred_text(dl, min, max, "\u2026", std::max(9.0f, std::min(width, height) * 0.5f), kGold);
  // The length is passed along because a string_view need not end in a zero byte.
  if (r.hovered && !hover.empty()) ImGui::SetTooltip("%.*s", static_cast<int>(hover.size()), hover.data());
  return r;
}

void paint_gradient_rect(ImDrawList* painter, ImVec2 min, ImVec2 max, Rgba top_left, Rgba top_right,
                         Rgba bottom_right, Rgba bottom_left) {
  // The white pixel of the font texture leaves the vertex colours unchanged, and the renderer
  // blends them across the rectangle.
  const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
  // The reserved counts must match the writes below exactly: six indices and four vertices.
  painter->PrimReserve(6, 4);
  // Read after PrimReserve, which may restart the vertex numbering, and before PrimWriteVtx, which
  // advances it.
  const ImDrawIdx base = static_cast<ImDrawIdx>(painter->_VtxCurrentIdx);
  painter->PrimWriteVtx(min, uv, col(top_left));
  painter->PrimWriteVtx(ImVec2(max.x, min.y), uv, col(top_right));
  painter->PrimWriteVtx(max, uv, col(bottom_right));
  painter->PrimWriteVtx(ImVec2(min.x, max.y), uv, col(bottom_left));
  // Two triangles share the diagonal from top left to bottom right, so the colours at those two
  // corners dominate along it.
  for (int i : {0, 1, 2, 0, 2, 3}) painter->PrimWriteIdx(static_cast<ImDrawIdx>(base + i));
}

namespace {

ButtonStyle segment_style(bool on) {
  ButtonStyle s{11.5f, on ? kDarkText : kPaleText, on ? Rgba{255, 255, 255} : Rgba{0, 0, 0, 0}, {}, 0.0f, 4.0f};
  s.hand_cursor = true;
  s.strong = true;
  return s;
}

}  // namespace

float segment_button_width(std::string_view label) {
  const std::string id = fmt::format("{}##seg", label);
  // The unselected style serves for both states, since they differ in colours and not in anything
  // that affects the size.
  return styled_button_size(id.c_str(), segment_style(false)).x;
}

void segmented_choice_row(float gap, const std::vector<SegmentOption>& options, uint8_t& current,
                          const std::vector<float>& widths, float height, bool& changed) {
  // Replaces the horizontal spacing that SameLine uses and keeps the vertical one as it was.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(gap, ImGui::GetStyle().ItemSpacing.y));
  for (size_t i = 0; i < options.size(); ++i) {
    const auto& o = options[i];
    const bool on = o.value == current;
    ButtonStyle s = segment_style(on);
    // An option without an entry in `widths` gets a minimum of 0 and so its natural width.
    s.min_size = ImVec2(i < widths.size() ? widths[i] : 0.0f, height);
    if (i > 0) ImGui::SameLine();
    // The index keeps options with equal labels apart.
    ImGui::PushID(static_cast<int>(i));
    const std::string label = fmt::format("{}##seg", o.label);
    // `changed` is set here but not cleared, so the caller resets it before the row. The clicked
    // button was styled before its click was known and shows as selected from the next frame.
    if (styled_button(label.c_str(), s).clicked) apply_segment_click(o.value, current, changed);
    ImGui::PopID();
  }
  ImGui::PopStyleVar();
}

void sized_label(std::string_view text, float size, Rgba colour, ImFont* font) {
  if (!font) font = ImGui::GetFont();
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  ImGui::GetWindowDrawList()->AddText(font, size, pos, col(colour), text.data(), text.data() + text.size());
  // Drawing through the draw list does not move the layout cursor; the dummy claims the space the
  // text covers.
  ImGui::Dummy(text_extent(text, size, font));
}

void strong_label(std::string_view text, float size, Rgba colour) { sized_label(text, size, colour, strong_font()); }

void wrapped_tooltip(std::string_view text) {
  ImGui::BeginTooltip();
  // The wrap position scales with the font: 32 times the font size, or 416 at a size of 13.
  ImGui::PushTextWrapPos(ImGui::GetFontSize() * 32.0f);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

void busy_spinner(float radius, Rgba colour) {
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const float side = radius * 2.0f;
  ImGui::Dummy(ImVec2(side, side));
  const ImVec2 centre(pos.x + radius, pos.y + radius);
  // The angle grows by 6 radians a second, a little under one turn. It comes from the clock, so
  // the speed does not depend on the frame rate.
  const float start = static_cast<float>(ImGui::GetTime()) * 6.0f;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // The arc covers 4.2 of about 6.28 radians, two thirds of the circle. Its radius is one less
  // than asked because the stroke is 2 wide and would otherwise leave the reserved square.
  dl->PathArcTo(centre, radius - 1.0f, start, start + 4.2f, 24);
  dl->PathStroke(col(colour), 0, 2.0f);
}

namespace {

// The tile side of 50 is also built into hero_picker_layout; the two must change together or the
// grid's width and scroll decision go wrong.
bool hero_tile(const TextureStore& textures, const HeroPickerEntry& hero, bool selected) {
  ImGui::PushID(static_cast<int>(hero.hero_id));
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const ImVec2 max(min.x + 50, min.y + 50);
  const bool clicked = ImGui::InvisibleButton("##hero", ImVec2(50, 50));
  const bool hovered = ImGui::IsItemHovered();
  ImGui::PopID();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const auto portrait = textures.find(hero.icon_key);
  const HeroTileFace face = hero_tile_face(hero.name, portrait != textures.end());
  // The name across the tile's foot, over a dark band.
  const float band = max.y - 13.0f;
  if (portrait != textures.end()) {
    dl->AddImage(texture_id(portrait->second), min, max);
  } else {
    dl->AddRectFilled(min, max, col(kBackground), 4.0f);
    // The initials are centred in the part above the name band, not in the whole tile.
    centred_text(dl, min, ImVec2(max.x, band), face.initials, 13.0f, kMutedText);
  }
  dl->AddRectFilled(ImVec2(min.x, band), max, col(Rgba{10, 4, 6, 190}), 4.0f, ImDrawFlags_RoundCornersBottom);
  // The fitting width of 46 is the tile's 50 less the 2 kept free on each side.
  centred_text(dl, ImVec2(min.x + 2, band), ImVec2(max.x - 2, max.y), fit_text(face.caption, 9.5f, 46.0f), 9.5f,
               kPaleText);
  const TileOutline o = hero_tile_outline(hero.top3, selected, hovered);
  // ImGui centres a line on its path, so moving it in by half its width keeps outlines of 1 to 2.5
  // inside the tile.
  const float h = o.width * 0.5f;
  dl->AddRect(ImVec2(min.x + h, min.y + h), ImVec2(max.x - h, max.y - h), col(o.colour), 4.0f, 0, o.width);
  if (hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImGui::BeginTooltip();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 2));
    strong_label(hero.name, 13.0f, hero.top3 ? kGold : kWhite);
    if (hero.top3) strong_label("Top 3 Favorite", 10.0f, kGold);
    // Without games there is no meaningful win rate, so a plain note takes its place.
    if (hero.games > 0)
      sized_label(fmt::format("{} Games  \u2022  {:.1f}% WR", hero.games, hero.win_rate), 11.0f, kPaleText);
    else
      sized_label("No games recorded", 10.5f, kMutedText);
    ImGui::PopStyleVar();
    ImGui::EndTooltip();
  }
  return clicked;
}

}  // namespace

// Runs each frame while the picker is up. The hero's id comes back in the frame of the click, and
// `open` is cleared along with it; Escape or a press outside clears `open` without a pick.
std::optional<uint32_t> hero_picker_grid(const TextureStore& textures, const std::vector<HeroPickerEntry>& heroes,
                                         std::optional<uint32_t> selected, ImVec2 top_left, float max_height,
                                         std::string_view id, bool opened_this_frame, bool& open) {
  if (!open) return std::nullopt;
  const HeroPickerLayout layout = hero_picker_layout(heroes.size(), max_height);
  const std::string window_id = fmt::format("##hero_picker_{}", id);
  ImGui::SetNextWindowPos(top_left);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, col(kPopupFill));
  ImGui::PushStyleColor(ImGuiCol_Border, col(kSecondaryBorder));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 10.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10, 10));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 6));
  // Brings a newly opened picker to the front once; asking each frame would keep taking the focus
  // from other windows.
  if (opened_this_frame) ImGui::SetNextWindowFocus();
  ImGui::Begin(window_id.c_str(), nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoMove);
  std::optional<uint32_t> picked;
  if (heroes.empty()) {
    sized_label("Loading hero roster...", 11.5f, kMutedText);
  } else {
    if (layout.scroll) {
      const std::string scroll_id = fmt::format("{}_scroll", id);
      ImGui::BeginChild(scroll_id.c_str(), ImVec2(layout.width, layout.max_height), ImGuiChildFlags_None);
    } else {
      // The window sizes itself to its content, so this zero-height item holds it at the grid's
      // width even when fewer than six heroes are listed.
      ImGui::Dummy(ImVec2(layout.width, 0));
    }
    for (size_t i = 0; i < heroes.size(); ++i) {
      // Six to a row, as hero_picker_layout assumes: tiles 0, 6 and 12 start new lines.
      if (i % 6 != 0) ImGui::SameLine();
      if (hero_tile(textures, heroes[i], selected && *selected == heroes[i].hero_id)) {
        picked = heroes[i].hero_id;
        // The loop runs on after a pick, so the remaining tiles are still drawn in this frame.
        open = false;
      }
    }
    // ImGui requires EndChild for each BeginChild, whatever BeginChild returned, so both hang on
    // the same condition.
    if (layout.scroll) ImGui::EndChild();
  }
  // Position and size must be read before End, after which these calls refer to another window.
  const ImVec2 wmin = ImGui::GetWindowPos();
  const ImVec2 wsize = ImGui::GetWindowSize();
  ImGui::End();
  // Balances the four style variables and two colours pushed above; the counts must follow if one
  // is added.
  ImGui::PopStyleVar(4);
  ImGui::PopStyleColor(2);

  const ImGuiIO& io = ImGui::GetIO();
  if (ImGui::IsKeyPressed(ImGuiKey_Escape, false)) open = false;
  bool pressed = false;
  for (int b = 0; b < 5; ++b) pressed = pressed || io.MouseClicked[b];
  // The press that opened the picker lies outside it and would close it at once, so the opening
  // frame is left out.
  if (pressed && !opened_this_frame && ImGui::IsMousePosValid()) {
    const ImVec2 m = io.MousePos;
    // The right and lower edges count as outside. A press on a tile is inside, so it closes the
    // picker through the pick alone.
    const bool inside = m.x >= wmin.x && m.y >= wmin.y && m.x < wmin.x + wsize.x && m.y < wmin.y + wsize.y;
    if (!inside) open = false;
  }
  return picked;
}

void consume_key_press(ImGuiKey key) {
  // The lock makes checks of this key that name no owner fail for the rest of the frame, so the
  // caller must do its own check first.
  ImGui::SetKeyOwner(key, ImGui::GetID("##consumed_key"), ImGuiInputFlags_LockThisFrame);
}

void expect_typing() {
  // Does nothing without a current ImGui context.
  if (ImGuiContext* g = ImGui::GetCurrentContext()) g->PlatformImeData.WantTextInput = true;
}

void ask_field_focus(bool pending) {
  if (!pending) return;
  // Applies to the next item submitted, so the call belongs directly before the field.
  ImGui::SetKeyboardFocusHere();
  expect_typing();
}

void settle_field_focus(bool& pending) {
  // Must follow the field directly, as it asks about the last item. The request stays pending, and
  // ask_field_focus repeats it, until the field is really active.
  if (pending && ImGui::IsItemActive()) pending = false;
}

}  // namespace vv::ui
