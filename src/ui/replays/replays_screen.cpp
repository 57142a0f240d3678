/*
 * Draws the replay area in ImGui's immediate mode: a loading card while a replay opens, a card
 * with a way back when there is no timeline, otherwise toolbar, timeline bar, side panel and
 * viewport. replays_view picks the case and lays out the rectangles. The drawing functions change
 * the shared ReplayViewState in place and queue requests in a ReplayActions list, which goes back
 * to the caller with the frame. Keys and toolbar run first, and the timeline is tested again after
 * them before anything refers to it. The tool row is measured before it is drawn, so the measuring
 * and drawing code must agree on texts, sizes and gaps.
 */
#include "src/ui/replays/replays_screen.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "src/replays/analytics/world_entities.h"
#include "src/ui/components/fonts.h"
#include "src/ui/components/player_errors.h"
#include "src/ui/components/widget_math.h"
#include "src/ui/replays/annotations_panel/damage_panel.h"
#include "src/ui/replays/model/scene_build.h"
#include "src/ui/replays/timeline.h"
#include "src/ui/replays/viewport_asset_card.h"
#include "src/ui/replays/viewport_overlay.h"
#include "src/ui/replays/widgets/replay_widgets.h"

namespace vv::ui {
namespace {

constexpr Rgba kViewFill{35, 7, 11};
constexpr Rgba kToolbarFill{38, 8, 13};
constexpr Rgba kBarFill{51, 11, 17};
constexpr Rgba kCardFill{68, 16, 24};
constexpr Rgba kCardBorder{153, 51, 66};
constexpr float kSideDefault = 325.0f, kSideMin = 280.0f, kSideMax = 450.0f;

ImVec4 vec(Rgba c) { return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f); }

Rgba panel_stroke() { return premul(36, 30, 31, 36); }

void hover_text(const char* text) {
  // Refers to the item submitted just before the call, so nothing may come between the two. The
  // "%s" keeps a percent sign in the text from being read as a format.
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

// A child region at (min, size) with its fill, inner margin and outline; `body` draws inside.
template <class F>
void panel(const char* id, ImVec2 min, ImVec2 size, Rgba fill, ImVec2 margin, bool stroke, F&& body) {
  ImGui::SetCursorScreenPos(min);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, vec(fill));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, margin);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 0.0f);
  // A child without a border ignores WindowPadding unless AlwaysUseWindowPadding is set.
  // BeginChild reads the pushed styles, so they are popped straight after it and do not reach
  // windows that body opens. EndChild is due whatever BeginChild returned.
  ImGui::BeginChild(id, size, ImGuiChildFlags_AlwaysUseWindowPadding,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor();
  // The outline goes into the child's own draw list before body runs, so the content lies over it.
  if (stroke)
    ImGui::GetWindowDrawList()->AddRect(min, ImVec2(min.x + size.x, min.y + size.y), col(panel_stroke()), 0.0f, 0,
                                        1.0f);
  body();
  ImGui::EndChild();
}

// A framed card whose content column is `width` wide, centred in the current region.
template <class F>
void placeholder_card(float width, F&& body) {
  constexpr float margin = 24.0f;
  const float avail = ImGui::GetContentRegionAvail().x;
  const ImVec2 start = ImGui::GetCursorScreenPos();
  // With 1000 pixels available and a width of 410, the card starts (1000 - 410 - 48) / 2 = 271
  // pixels in. A region too narrow for the card pins it to the left edge.
  const float x = start.x + std::max(0.0f, (avail - width - 2 * margin) * 0.5f);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // The card's height is known only once body has run, yet its background must lie beneath. The
  // content goes to channel 1, the frame to channel 0 afterwards, and the merge puts them in that
  // order. Body must not split this draw list again, as ImGui does not nest splits.
  dl->ChannelsSplit(2);
  dl->ChannelsSetCurrent(1);
  ImGui::SetCursorScreenPos(ImVec2(x + margin, start.y + margin));
  ImGui::BeginGroup();
  ImGui::PushItemWidth(width);
  ImGui::Dummy(ImVec2(width, 0));
  body(x + margin, width);
  ImGui::PopItemWidth();
  ImGui::EndGroup();
  // After EndGroup the whole group counts as the last item, so its lower edge is the end of the
  // content.
  const ImVec2 end = ImGui::GetItemRectMax();
  dl->ChannelsSetCurrent(0);
  const ImVec2 max(x + width + 2 * margin, end.y + margin);
  dl->AddRectFilled(ImVec2(x, start.y), max, col(kCardFill), 10.0f);
  dl->AddRect(ImVec2(x, start.y), max, col(kCardBorder), 10.0f, 0, 1.0f);
  dl->ChannelsMerge();
  // Leaves the cursor below the card's lower margin. The empty item makes ImGui count that space
  // as content, which moving the cursor alone does not promise.
  ImGui::SetCursorScreenPos(ImVec2(start.x, max.y));
  ImGui::Dummy(ImVec2(0, 0));
}

// Centres the next item of width w in the column [x0, x0 + width].
void centre_next(float x0, float width, float w) {
  ImGui::SetCursorScreenPos(ImVec2(x0 + std::max(0.0f, (width - w) * 0.5f), ImGui::GetCursorScreenPos().y));
}

void centred_strong_label(float x0, float width, std::string_view text, float size, Rgba colour) {
  centre_next(x0, width, text_extent(text, size, strong_font()).x);
  strong_label(text, size, colour);
}

void centred_wrapped(float x0, float width, const std::string& text, float size, Rgba colour) {
  // Measured with the same font, size and wrap width as the AddText below, so the block fits its
  // reserved space. The block is centred as a whole; its lines stay left-aligned inside it.
  // AddText does not move the layout cursor, hence the Dummy of the same size.
  const ImVec2 ext = ImGui::GetFont()->CalcTextSizeA(size, FLT_MAX, width, text.c_str());
  centre_next(x0, width, std::min(ext.x, width));
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  ImGui::GetWindowDrawList()->AddText(ImGui::GetFont(), size, pos, col(colour), text.c_str(), nullptr, width);
  ImGui::Dummy(ImVec2(std::min(ext.x, width), ext.y));
}

ButtonStyle toggle_style(bool on, Rgba on_fill, float size, Rgba on_border = {106, 32, 43}) {
  ButtonStyle s{size, on ? Rgba{35, 7, 11} : kWhite, on ? on_fill : kSegmentFill, on ? on_border : Rgba{106, 32, 43},
                1.0f, 4.0f};
  s.hand_cursor = true;
  return s;
}

struct ToggleItem {
  const char* label;
  // Points into the view state, so a click flips the flag at once; an item must not outlive the
  // view it was built from.
  bool* flag;
  Rgba on_fill;
  Rgba on_border;
  const char* hover;
};

// Shared by the drawing and the measuring of the toggles, so that both count the same gaps.
constexpr float kToggleGap = 4.0f;

// The width of the tool row's right end (scene_toggle_buttons).
float scene_toggles_width(const ReplayViewState& view);

// The right end of the tool row: toggles and the 3D map state, laid out from the right edge.
void scene_toggle_buttons(ReplayViewState& view, ReplayActions& actions, float right_x) {
  const ToggleItem toggles[] = {
      {"Map", &view.show_minimap, kWhite, {106, 32, 43}, nullptr},
      {"VFX", &view.show_vfx, kGold, {106, 32, 43}, "Toggle 3D bullet tracers & ability casts"},
      {"Units", &view.show_units, kWhite, {106, 32, 43}, "Toggle lane troopers, neutrals & objectives"},
      {"Coords", &view.show_debug_coords, kGold, kGold,
       "Toggle debug coordinates overlay for bug screenshots (F3)"},
  };
  constexpr float gap = kToggleGap;
  const auto badge = view.map_loaded ? models_badge(view) : std::nullopt;
  const float total = scene_toggles_width(view);
  ImGui::SameLine(0, 0);
  // Right-aligned unless that would cover the tools, in which case the row starts 8 pixels after
  // them and may pass the right edge. With right_x 1200 and total 300 it starts at 900 when the
  // tools end at 850, but at 958 when they end at 950.
  const float x = std::max(ImGui::GetCursorScreenPos().x + 8.0f, right_x - total);
  const float y = ImGui::GetCursorScreenPos().y;
  ImGui::SetCursorScreenPos(ImVec2(x, y));
  // Drawn left to right in the reverse of the right-to-left order.
  if (view.map_loaded) {
    if (badge) {
      framed_badge(badge->text, 10.5f, badge->complete ? kGreen : kGold, kDarkRedBorder, kToolbarFill);
      ImGui::SameLine(0, gap);
    }
    ButtonStyle wire = toggle_style(view.show_wireframe, kWhite, 11.0f);
    if (!view.show_wireframe) {
      wire.text = kMutedText;
      wire.fill = kToolbarFill;
    }
    if (styled_button("Wire", wire).clicked) view.show_wireframe = !view.show_wireframe;
  } else if (view.map_loading) {
    busy_spinner(7.0f, kGold);
    ImGui::SameLine(0, gap);
    sized_label("3D Map...", 10.5f, kGold);
  } else {
    if (secondary_button("3D Map").clicked) actions.emplace_back(library_actions::RetryMapBake{});
    hover_text("Load or build the 3D world of the replay's map");
  }
  // Counting down gives Coords, Units, VFX, Map, with Map ending at the right edge. The start
  // index is the last one of toggles and must follow its length.
  for (int i = 3; i >= 0; --i) {
    const auto& t = toggles[i];
    ImGui::SameLine(0, gap);
    if (styled_button(t.label, toggle_style(*t.flag, t.on_fill, 11.5f, t.on_border)).clicked) *t.flag = !*t.flag;
    if (t.hover) hover_text(t.hover);
  }
}

// Adds up what scene_toggle_buttons draws for the same state: a leading gap for each toggle, then
// one of the three map states. A label, text size or gap changed in one function must change in
// the other, or the row no longer ends at the right edge.
float scene_toggles_width(const ReplayViewState& view) {
  const std::pair<const char*, bool> toggles[] = {
      {"Map", view.show_minimap}, {"VFX", view.show_vfx}, {"Units", view.show_units}, {"Coords", view.show_debug_coords}};
  float total = 0.0f;
  for (const auto& [label, on] : toggles) total += kToggleGap + styled_button_size(label, toggle_style(on, kWhite, 11.5f)).x;
  if (view.map_loaded) {
    total += styled_button_size("Wire", toggle_style(view.show_wireframe, kWhite, 11.0f)).x;
    if (const auto badge = models_badge(view)) total += kToggleGap + text_extent(badge->text, 10.5f).x + 14.0f;
  } else if (view.map_loading) {
    total += 16.0f + kToggleGap + text_extent("3D Map...", 10.5f).x;
  } else {
    total += styled_button_size("3D Map", secondary_button_style()).x;
  }
  return total;
}

bool same_colour(const std::array<uint8_t, 4>& a, const std::array<uint8_t, 4>& b) { return a == b; }

constexpr const char* kAddNote = "+ Add Note Here";
constexpr const char* kAddNoteShort = "+ Note";
constexpr const char* kEraserHint = "Click a drawing stroke or note pin on scene or minimap to delete it";
constexpr const char* kEraserHintShort = "Click a stroke or pin to delete it";
constexpr float kSwatch = 16.0f, kSwatchGap = 2.0f;

ButtonStyle width_chip_style(bool on) {
  ButtonStyle s{10.5f, on ? kDarkText : kWhite, on ? kWhite : kSegmentFill, kDarkRedBorder, 1.0f, 4.0f};
  s.hand_cursor = true;
  return s;
}

ButtonStyle add_note_style() {
  ButtonStyle s{11.0f, kDarkText, kGold, {}, 0.0f, 4.0f};
  s.hand_cursor = true;
  return s;
}

const char* stroke_width_label(float width) {
  // The width is a float, so it matches a preset within 0.2 rather than exactly. A width near none
  // of them gets the first preset's label, so the single chip always has a text.
  for (const auto& w : kStrokeWidths)
    if (std::fabs(width - w.width) < 0.2f) return w.label;
  return kStrokeWidths.front().label;
}

// The tool row's widths as toolbar_fit weighs them.
ToolbarWidths toolbar_widths(const ReplayViewState& view, const std::vector<SegmentOption>& cameras,
                             const std::vector<SegmentOption>& tools) {
  ToolbarWidths w;
  // The parts the row has in every state; the badge, extras and savings below are what toolbar_fit
  // can weigh against the available width.
  w.fixed = styled_button_size(kBack, secondary_button_style()).x + 8.0f + segmented_selector_width(cameras) + 8.0f +
            segmented_selector_width(tools) + 8.0f + scene_toggles_width(view);
  if (view.timeline) w.badge = 6.0f + text_extent(match_badge_text(*view.timeline), 10.5f).x + 14.0f;
  if (view.draw_tool == 1 || view.draw_tool == 2) {
    // n swatches have n - 1 gaps between them: five would take 5 × 16 + 4 × 2 = 88 pixels, plus 6
    // on either side.
    w.extras = 6.0f + float(kStrokeColours.size()) * kSwatch + float(kStrokeColours.size() - 1) * kSwatchGap + 6.0f;
    if (view.draw_tool == 1) {
      float chips = 0.0f;
      // Each chip brings a gap of 2, one more than the row has, so 2 is taken off below. Three
      // chips of 20 pixels sum to 66 and take 64.
      for (const auto& sw : kStrokeWidths) chips += styled_button_size(sw.label, width_chip_style(false)).x + 2.0f;
      w.extras += chips - 2.0f + 4.0f + styled_button_size("Undo", secondary_button_style()).x + 4.0f +
                  styled_button_size("Clear", secondary_button_style()).x;
      // What folding the row of chips into one saves. The single chip is measured with a fixed
      // label, so the result does not shift as the chosen width changes.
      w.widths_saving = chips - 2.0f - styled_button_size("XL", width_chip_style(false)).x;
    } else {
      const float full = styled_button_size(kAddNote, add_note_style()).x;
      w.extras += full;
      w.short_saving = full - styled_button_size(kAddNoteShort, add_note_style()).x;
    }
  } else if (view.draw_tool != 0) {
    const float full = text_extent(kEraserHint, 11.0f).x, brief = text_extent(kEraserHintShort, 11.0f).x;
    // Extras assume the full hint. Taking off short_saving leaves 8 + brief, which is also the
    // value of hint, the least room the eraser's text needs.
    w.extras = 8.0f + full;
    w.short_saving = full - brief;
    w.hint = 8.0f + brief;
  }
  return w;
}

// The replay screen's pointer fence (widget_math.h): raised on the first frame the screen is
// drawn after one it was not.
bool screen_pointer_fenced() {
  static PointerFence fence;
  // Matches neither the current frame nor the one before it, even at frame 0, so the first call
  // raises the fence.
  static int drawn_frame = -2;
  const ImGuiIO& io = ImGui::GetIO();
  bool down = false, pressed = false;
  for (int b = 0; b < ImGuiMouseButton_COUNT; ++b) {
    down = down || io.MouseDown[b];
    pressed = pressed || io.MouseClicked[b];
  }
  const int frame = ImGui::GetFrameCount();
  // A gap in the frame numbers means the screen was away: after frame 100, a call in frame 101
  // raises nothing, but one in frame 140 does. A second call within one frame does not raise it
  // again. This relies on the function being called only when the replay screen is really drawn.
  if (drawn_frame != frame - 1 && drawn_frame != frame) raise_pointer_fence(fence, io.MousePos.x, io.MousePos.y, down);
  drawn_frame = frame;
  return pointer_fenced(fence, io.MousePos.x, io.MousePos.y, down, pressed);
}

// Hides the pointer from what is drawn while it lives, when `hide`.
class PointerHide {
 public:
  explicit PointerHide(bool hide) : hide_(hide), saved_(ImGui::GetIO().MousePos) {
    // ImGui takes this position as no mouse at all, so hover tests fail. The true position was
    // saved first and returns in the destructor, so the object must be a named local that lives
    // until the drawing is done.
    if (hide_) ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
  }
  ~PointerHide() {
    if (hide_) ImGui::GetIO().MousePos = saved_;
  }
  PointerHide(const PointerHide&) = delete;
  PointerHide& operator=(const PointerHide&) = delete;

 private:
  bool hide_;
  ImVec2 saved_;
};

}  // namespace

void replay_loading_placeholder(ReplayViewState& view, ReplayActions& actions) {
  placeholder_card(410.0f, [&](float x0, float w) {
    // Spinner, gap and title are centred as one row, so their widths are summed before the first
    // is placed.
    const float title_w = 18.0f + 8.0f + text_extent(kLoadingTitle, 15.5f, strong_font()).x;
    centre_next(x0, w, title_w);
    busy_spinner(9.0f, kWhite);
    ImGui::SameLine(0, 8.0f);
    strong_label(kLoadingTitle, 15.5f, kWhite);
    if (view.open_title) {
      space(4.0f);
      centred_strong_label(x0, w, *view.open_title, 12.5f, kGold);
    }
    space(10.0f);
    // std::clamp would let a NaN through, so a value that is not finite counts as 0. A progress of
    // 0.456 reads "46%", and 1.3 is held at "100%".
    const float progress = std::isfinite(view.open_progress) ? std::clamp(view.open_progress, 0.0f, 1.0f) : 0.0f;
    ImGui::SetCursorScreenPos(ImVec2(x0, ImGui::GetCursorScreenPos().y));
    const std::string pct = fmt::format("{:.0f}%", progress * 100.0f);
    ImGui::ProgressBar(progress, ImVec2(w, 0.0f), pct.c_str());
    if (view.open_status) {
      space(6.0f);
      centred_wrapped(x0, w, *view.open_status, 11.5f, kPaleText);
    }
    space(4.0f);
    centred_wrapped(x0, w, kLoadingHint, 10.5f, kMutedText);
    space(14.0f);
    centre_next(x0, w, styled_button_size(kBack, secondary_button_style()).x);
    // Handled last in the body, so nothing is drawn from the view after the handler has changed
    // it.
    if (secondary_button(kBack).clicked) loading_back_clicked(view, actions);
  });
}

void no_replay_placeholder(ReplayViewState& view, ReplayActions& actions) {
  placeholder_card(420.0f, [&](float x0, float w) {
    centred_strong_label(x0, w, kNoReplayTitle, 15.5f, kWhite);
    space(6.0f);
    if (view.open_error) {
      // What happened and what to do in a player's words, the reader's own text beneath.
      const PlayerError e = replay_open_error(*view.open_error, view.open_places);
      centred_wrapped(x0, w, e.sentence, 12.0f, kRedText);
      space(6.0f);
      centred_wrapped(x0, w, e.technical, 10.0f, kMutedText);
    } else {
      centred_wrapped(x0, w, kNoReplayHint, 12.0f, kPaleText);
    }
    space(14.0f);
    centre_next(x0, w, styled_button_size(kBackToHideout, secondary_button_style()).x);
    if (secondary_button(kBackToHideout).clicked) no_replay_back_clicked(view, actions);
  });
}

void replay_toolbar(ReplayViewState& view, ReplayActions& actions) {
  // Taken before the first item, while the cursor is still at the row's left end;
  // scene_toggle_buttons needs this edge at the very end.
  const float right_x = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
  const std::vector<SegmentOption> cameras{{0, "3rd POV"}, {1, "Free Cam"}};
  const std::vector<SegmentOption> tools{{0, "Navigate"}, {1, "Pencil"}, {2, "Text"}, {3, "Eraser"}};
  const ToolbarFit fit = toolbar_fit(toolbar_widths(view, cameras, tools), ImGui::GetContentRegionAvail().x);
  if (secondary_button(kBack).clicked) {
    // The handler gets the view to change, so the rest of the row is not drawn from it in this
    // frame.
    toolbar_back_clicked(view, actions);
    return;
  }
  if (view.timeline && fit.badge) {
    ImGui::SameLine(0, 6.0f);
    const std::string badge = match_badge_text(*view.timeline);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(
        ImVec2(p.x, p.y + std::max(0.0f, (ImGui::GetFrameHeight() - text_extent(badge, 10.5f).y - 4.0f) * 0.5f)));
    framed_badge(badge, 10.5f, kWhite, kDarkRedBorder, kSegmentFill);
  }
  ImGui::SameLine(0, 8.0f);
  // The selector works on a number while the view keeps a bool, so the choice is converted here
  // and goes back through camera_choice_changed.
  uint8_t camera = view.free_cam ? 1 : 0;
  if (segmented_selector("camera", cameras, camera)) camera_choice_changed(view, camera);
  ImGui::SameLine(0, 8.0f);
  segmented_selector("tool", tools, view.draw_tool);
  // Without room for the eraser's text in the row, it is offered as a tooltip instead.
  if (view.draw_tool == 3 && !fit.hint && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", kEraserHint);
  if (view.draw_tool == 1 || view.draw_tool == 2) {
    ImGui::SameLine(0, 6.0f);
    // One row: each swatch is centred on the toolbar line, not on the swatch before it.
    const float line_y = ImGui::GetCursorScreenPos().y;
    const float swatch_y = line_y + std::max(0.0f, (ImGui::GetFrameHeight() - 16.0f) * 0.5f);
    for (size_t i = 0; i < kStrokeColours.size(); ++i) {
      const auto& c = kStrokeColours[i];
      if (i > 0) ImGui::SameLine(0, kSwatchGap);
      // All swatches share the label "##swatch", so the index must be on the id stack to tell them
      // apart.
      ImGui::PushID(static_cast<int>(i));
      const ImVec2 at(ImGui::GetCursorScreenPos().x, swatch_y);
      ImGui::SetCursorScreenPos(at);
      const bool clicked = ImGui::InvisibleButton("##swatch", ImVec2(kSwatch, kSwatch));
      ImGui::PopID();
      const ImVec2 centre(at.x + 8.0f, at.y + 8.0f);
      ImDrawList* dl = ImGui::GetWindowDrawList();
      dl->AddCircleFilled(centre, 6.5f, col(Rgba{c.rgba[0], c.rgba[1], c.rgba[2], 255}), 20);
      // The ring needs all four channels to match, alpha included, although the swatch itself is
      // painted opaque.
      if (same_colour(c.rgba, view.stroke_color)) dl->AddCircle(centre, 8.0f, col(kWhite), 20, 1.5f);
      if (ImGui::IsItemHovered()) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImGui::SetTooltip("%s", c.name);
      }
      // Applied after the drawing, so the ring moves to the new colour in the next frame.
      if (clicked) view.stroke_color = c.rgba;
    }
    ImGui::SameLine(0, 6.0f);
    // Takes back the swatches' downward shift, so the buttons that follow stand on the toolbar
    // line.
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, line_y));
    if (view.draw_tool == 1) {
      if (fit.one_width_chip) {
        const std::string id = fmt::format("{}##width", stroke_width_label(view.stroke_width));
        if (styled_button(id.c_str(), width_chip_style(true)).clicked) view.stroke_width = next_stroke_width(view.stroke_width);
        hover_text("Stroke width: click for the next");
      } else {
        for (size_t i = 0; i < kStrokeWidths.size(); ++i) {
          const auto& w = kStrokeWidths[i];
          const bool on = std::fabs(view.stroke_width - w.width) < 0.2f;
          if (i > 0) ImGui::SameLine(0, 2.0f);
          // ImGui shows only the text before "##" but builds the id from the whole string, so a
          // chip does not clash with another button of the same text.
          const std::string id = fmt::format("{}##width", w.label);
          if (styled_button(id.c_str(), width_chip_style(on)).clicked) view.stroke_width = w.width;
        }
      }
      ImGui::SameLine(0, 4.0f);
      if (secondary_button("Undo").clicked) undo_clicked(view, actions);
      hover_text("Undo last stroke (Ctrl+Z)");
      ImGui::SameLine(0, 4.0f);
      if (secondary_button("Clear").clicked) clear_clicked(view, actions);
      hover_text("Clear drawings at current time");
    } else {
      if (styled_button(fit.short_texts ? kAddNoteShort : kAddNote, add_note_style()).clicked) add_note_clicked(view);
      if (fit.short_texts) hover_text("Add Note Here");
    }
  } else if (view.draw_tool != 0 && fit.hint) {
    ImGui::SameLine(0, 8.0f);
    sized_label(fit.short_texts ? kEraserHintShort : kEraserHint, 11.0f, kRedText);
    if (fit.short_texts && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", kEraserHint);
  }
  // Drawn last, because the toggles find their leftmost allowed place from the end of the item
  // before them.
  scene_toggle_buttons(view, actions, right_x);
}

ReplaysViewFrame replays_view(platform::GuiContext& gui, ReplayViewState& view, const BuildsCatalog* catalog,
                              const std::map<uint32_t, HeroAsset>& heroes, const std::map<uint32_t, ItemAsset>& items,
                              const TextureStore& textures, std::chrono::steady_clock::time_point now) {
  ReplaysViewFrame out;
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  out.area_min = origin;
  out.area_max = ImVec2(origin.x + avail.x, origin.y + avail.y);
  // Done ahead of the early returns, so it runs in each of the three cases.
  fill_ability_descriptions(view, catalog);

  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(out.area_min, out.area_max, col(kViewFill));
  // Tested before the timeline, so the loading card also covers a replay that is still held while
  // another opens.
  if (view.opening) {
    // The card starts 28% down, rounded to 1/32 of a pixel: a height of 701 gives 196.28, which
    // becomes 196.28125.
    ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + std::max(0.0f, std::round(avail.y * 0.28f * 32.0f) / 32.0f)));
    replay_loading_placeholder(view, out.actions);
    return out;
  }
  if (!view.timeline) {
    clear_hover_state(view);
    // At least 32 pixels from the top: a height of 100 would give 28 and gets 32.
    const float gap = std::max(std::round(avail.y * 0.28f * 32.0f) / 32.0f, 32.0f);
    ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + gap));
    no_replay_placeholder(view, out.actions);
    return out;
  }

  // The click that opened the replay ends where the pointer rests, and what the replay shows
  // there (the hero the camera follows, a card) is not what was pointed at: until the pointer
  // moves or a new press begins, the screen does not see it.
  const PointerHide hidden(screen_pointer_fenced());

  // Keys are applied before anything is drawn, so the toolbar and all panels already show their
  // effect in this frame.
  const KeyOutcome keys = apply_replay_keys(view, read_key_frame(), out.actions);
  if (keys.consume_tab || keys.consume_shift_tab) consume_key_press(ImGuiKey_Tab);

  // The 12 is the panel's margin of 6 above and below. A frame height of 23 gives 26 + 12 = 38.
  const float top_h = std::max(ImGui::GetFrameHeight(), 26.0f) + 12.0f;
  panel("##replay_toolbar", origin, ImVec2(avail.x, top_h), kToolbarFill, ImVec2(12, 6), true,
        [&] { replay_toolbar(view, out.actions); });
  // A key or the toolbar may have ended the replay during this frame. The reference to the
  // timeline taken further down needs this second test.
  if (!view.timeline) {
    clear_hover_state(view);
    return out;
  }

  // The two eights are the vertical margins handed to the panel, so the bar gets its full height
  // between them.
  const float bottom_h = 8.0f + timeline_bar_height() + 8.0f;
  const ImVec2 bottom_min(origin.x, origin.y + avail.y - bottom_h);
  panel("##replay_timeline", bottom_min, ImVec2(avail.x, bottom_h), kBarFill, ImVec2(12, 8), true,
        [&] { timeline_bar(gui, view, heroes, textures); });

  const ReplayTimeline& timeline = *view.timeline;
  // Sampled after the timeline bar has run, so a time changed there is what the side panel and the
  // viewport show in this frame.
  const PlayerRows rows = sample_player_snapshot_at(timeline, view.current_time_s);
  const std::vector<TimelineUnit> entities =
      view.show_units ? sample_world_entities_at(timeline, view.current_time_s) : std::vector<TimelineUnit>{};

  // The side panel's width lives in the toolkit's storage under its id.
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID width_id = ImGui::GetID("##replay_side_width");
  // Starts at 325 while nothing is stored, and is clamped on reading as well as on dragging, so it
  // stays within 280 to 450.
  float side_w = std::clamp(storage->GetFloat(width_id, kSideDefault), kSideMin, kSideMax);
  const float middle_top = origin.y + top_h;
  const float middle_h = std::max(0.0f, bottom_min.y - middle_top);
  const ImVec2 side_min(origin.x + avail.x - side_w, middle_top);
  ImGui::SetCursorScreenPos(ImVec2(side_min.x - 3.0f, middle_top));
  // The grip reaches 3 pixels to either side of the boundary. ImGui does not accept an invisible
  // button of zero height, hence the minimum of 1 when the area is too low for a middle part.
  ImGui::InvisibleButton("##replay_side_splitter", ImVec2(6.0f, std::max(middle_h, 1.0f)));
  if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
  if (ImGui::IsItemActive()) {
    // The panel sits at the right, so dragging left widens it: at 325, a move of -10 gives 335.
    side_w = std::clamp(side_w - ImGui::GetIO().MouseDelta.x, kSideMin, kSideMax);
    storage->SetFloat(width_id, side_w);
  }
  panel("##replay_side", side_min, ImVec2(side_w, middle_h), kBarFill, ImVec2(8, 8), true,
        [&] { damage_panel(view, timeline, rows, heroes, items, catalog, textures, out.actions); });

  const ImVec2 centre_min(origin.x, middle_top);
  panel("##replay_viewport", centre_min, ImVec2(std::max(0.0f, avail.x - side_w), middle_h), kViewFill, ImVec2(6, 6),
        false, [&] {
          // The overlay must run first, because the rectangles it returns are an input of the
          // asset card drawn after it.
          const std::vector<ScreenRect> over =
              viewport_overlay(gui, view, timeline, rows, entities, heroes, items, catalog, textures, out.actions);
          viewport_asset_card(gui, view, out.actions, now, over, heroes, catalog);
        });
  return out;
}

}  // namespace vv::ui
