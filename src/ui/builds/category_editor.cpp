// Sections:
//   Helpers
//   Metrics and flow
//   Resizing and dropping
//   Edits
//   Layout
//   Drawing
//   The area

#include "src/ui/builds/category_editor.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "src/builds/mod/store_ops.h"
#include "src/core/text.h"
#include "src/ui/builds/build_inventory.h"
#include "src/ui/builds/item_shop.h"
#include "src/ui/components/fonts.h"

namespace vv {

// ---- Helpers ----

namespace {

// Stored widths are in units of their own, 82 per column plus 12, whatever the window size. A
// missing width, or one of 50 or less, counts as 504, which is six columns (6 * 82 + 12).
float stored_width(const HeroBuildCategory& c) { return c.width && *c.width > 50 ? *c.width : 504.0f; }

// Columns a card of width w holds; widens w when it is within a tenth of one more column.
size_t columns_for(float& w, const CategoryMetrics& m, bool widen) {
  // n cells need n * pitch - gap + 2 * inset, so t is exactly n when they just fit; the fraction
  // is the part of a further column.
  const float t = (w - 2 * m.inset + m.gap) / m.pitch;
  if (t - std::floor(t) >= 0.9f) {
    const size_t n = t >= 1 ? static_cast<size_t>(std::ceil(t)) : 1;
    // Without `widen` the rounded-up count is still returned and `w` stays as it is, so the last
    // column may stand out by up to a tenth of a pitch. With it, `w` grows to the exact fit but
    // not past the usable width.
    if (widen)
      w = std::min(std::max(w, static_cast<float>(n) * m.cell + static_cast<float>(n - 1) * m.gap + 2 * m.inset),
                   m.usable);
    return n;
  }
  // At least 1, even for a card too narrow for one cell: callers divide by this count.
  return std::max<size_t>(static_cast<size_t>(std::max(std::floor(t), 0.0f)), 1);
}

}  // namespace

// ---- Metrics and flow ----

CategoryMetrics category_metrics(float available_width) {
  // Every size on the cards follows from one scale. With 1114 px available, usable is 1110 and
  // scale 1: gap 6, cell 76, pitch 82, row 90, inset 4, header 28. So at scale 1 a stored column
  // and a drawn one are equally wide. At the low end the floors take over: 320 px gives gap 3,
  // cell 38 and row 48.
  CategoryMetrics m;
  m.usable = std::max(available_width - 4, 320.0f);
  m.scale = std::clamp(m.usable / 1110.0f, 0.48f, 1.02f);
  m.gap = std::round(std::clamp(6 * m.scale, 3.0f, 6.0f));
  m.cell = std::floor(std::clamp(82 * m.scale - m.gap, 38.0f, 76.0f));
  m.row = std::max(std::round(1.18f * m.cell), 48.0f);
  m.inset = std::clamp(4 * m.scale, 3.0f, 4.0f);
  m.spacing = std::clamp(10 * m.scale, 5.0f, 10.0f);
  m.header = 20 + 2 * m.inset;
  m.narrowest = std::min(2 * m.cell + 2 * m.inset + m.gap, m.usable);
  m.pitch = std::max(m.cell + m.gap, 1.0f);
  return m;
}

// Stored heights are 120 per row plus 43: 163 is one row, 283 two, 643 five. Values between round
// to the nearest row; missing or tiny ones count as one, larger ones as five.
size_t category_rows(const std::optional<float>& row_height) {
  if (!row_height || *row_height <= 70) return 1;
  const float k = std::round((*row_height - 43) / 120);
  if (k <= 0) return 1;
  return std::min<size_t>(static_cast<size_t>(k), 5);
}

// Places the cards left to right in list order and wraps them into lines, giving exactly one card
// per category at the same index. category_cards_layout relies on that match.
CategoryLayout layout_categories(const std::vector<HeroBuildCategory>& categories, float available_width) {
  CategoryLayout out;
  out.m = category_metrics(available_width);
  const CategoryMetrics& m = out.m;
  const float a = m.usable;
  float x = 0, y = 0, line = 0, bottom = 0;
  for (const HeroBuildCategory& c : categories) {
    const float ws = std::clamp(stored_width(c), 160.0f, 1110.0f);
    // Turns stored units into columns and those into pixels at the current scale: 504 gives (504 -
    // 12) / 82 = 6 columns, so 6 * 82 + 8 - 6 = 494 px at scale 1. The lower bound is a two-cell
    // card, the upper one the whole line.
    float w = std::clamp(std::max((ws - 12) / 82, 1.0f) * m.pitch + 2 * m.inset - m.gap, m.narrowest, a);
    size_t n = columns_for(w, m, true);
    const size_t k = category_rows(c.height);
    const size_t count = c.items.size();
    // The columns the items really take when spread over k rows: 7 items in 2 rows need 4. An
    // empty category counts as up to two, so it keeps room for a drop.
    const size_t used = count > 0 ? std::max<size_t>(std::min(n, (count + k - 1) / k), 1) : std::min<size_t>(n, 2);
    // A card that overruns the line by at most 12% of the usable width is squeezed into the rest
    // if its items still fit. At scale 1, two seven-column cards of 576 px reach 586 + 576 = 1162,
    // 52 past 1110; with 6 items in one row the second needs 494 of the 524 px left, so it stays
    // there with six columns. A larger overrun starts a new line.
    if (x > 0 && x + w > a + 2) {
      const float need = static_cast<float>(used) * m.cell + static_cast<float>(used - 1) * m.gap + 2 * m.inset;
      if (x + w - a <= 0.12f * a && a - x + 0.5f >= need) {
        w = std::max(a - x, m.narrowest);
        n = columns_for(w, m, false);
      } else {
        // The next line starts below the tallest card of this one, so cards of different row
        // counts don't overlap.
        y += line + m.spacing;
        x = 0;
        line = 0;
      }
    }
    // Height follows the row count and not the items; surplus items scroll inside the card.
    const float h = static_cast<float>(k) * m.row + static_cast<float>(k - 1) * m.gap + 20 + 2 * m.inset;
    out.cards.push_back({x, y, w, h, n, k});
    x += w + m.spacing;
    line = std::max(line, h);
    bottom = std::max(bottom, y + h);
  }
  out.width = a;
  out.height = std::max(140.0f, bottom);
  return out;
}

// ---- Resizing and dropping ----

CategorySize resized_category(const HeroBuildCategory& c, float dx, float dy, float pitch) {
  // Takes one frame's mouse movement. The horizontal part is converted to stored units, so the
  // edge follows the pointer at each scale: with a pitch of 41, 10 px add 20. The vertical part is
  // added as it is. The result stays fractional during the drag; snap_category_size rounds it at
  // the end.
  const float w = stored_width(c);
  const float h = c.height && *c.height > 70 ? *c.height : 163.0f;
  return {std::clamp(w + dx * 82 / pitch, 176.0f, 1110.0f), std::clamp(h + dy, 163.0f, 643.0f)};
}

void snap_category_size(HeroBuildCategory& c) {
  const float w = c.width ? *c.width : 504.0f;
  const float h = c.height ? *c.height : 163.0f;
  // Rounds to whole columns: 540 gives 6.44, so 6 and a stored 504. The limits of 2 and 13 columns
  // are the widths 176 and 1078.
  const float columns = std::clamp(std::round((w - 12) / 82), 2.0f, 13.0f);
  c.width = columns * 82 + 12;
  const float rows = std::clamp(std::round((h - 43) / 120), 1.0f, 5.0f);
  // One row is stored as no height at all, which category_rows reads back as one row. A height of
  // 300 rounds to two rows and is stored as 283.
  if (rows > 1) c.height = rows * 120 + 43;
  else c.height.reset();
}

DropSlot drop_slot(float px, float py, float ox, float oy, float cell, float row, float gap, size_t columns,
                   size_t item_count) {
  // Finds the insert position for a pointer over a grid whose first cell starts at (ox, oy).
  // Positions count gaps between items, from 0 to item_count, and `columns` of 0 is treated as 1.
  const size_t n = std::max<size_t>(columns, 1);
  // The column is rounded and the row floored: past the middle of a cell the drop goes behind its
  // item, while the whole height of a row belongs to that row.
  const size_t column = static_cast<size_t>(std::round(std::max(px - ox, 0.0f) / (cell + gap)));
  const size_t r = static_cast<size_t>(std::floor(std::max(py - oy, 0.0f) / (row + gap)));
  const size_t slot = std::min(n, column) + n * r;
  DropSlot out;
  out.position = std::min(item_count, slot);
  // The end of row r and the start of row r + 1 are the same position. With 4 columns and 10
  // items, a pointer at the right end of row 0 gives position 4, and the marker stays in row 0 at
  // column 4 instead of jumping to the row below.
  if (column < n || out.position != (r + 1) * n) {
    out.marker_row = out.position / n;
    out.marker_column = out.position % n;
  } else {
    out.marker_row = r;
    out.marker_column = n;
  }
  return out;
}

// ---- Edits ----

void apply_category_requests(std::vector<HeroBuildCategory>& categories, size_t& target_category,
                             const CategoryRequests& rq) {
  // Requests hold indices from the list as it was drawn, so the steps that shift categories,
  // moving and deleting, come last. Each index is checked, and a request out of range is passed
  // over.
  if (rq.select && *rq.select < categories.size()) target_category = *rq.select;
  if (rq.resize && rq.resize->index < categories.size()) {
    categories[rq.resize->index].width = rq.resize->width;
    categories[rq.resize->index].height = rq.resize->row_height;
  }
  if (const auto& mv = rq.move_item; mv && mv->from_category < categories.size() &&
                                     mv->to_category < categories.size() &&
                                     mv->from_index < categories[mv->from_category].items.size()) {
    auto& from = categories[mv->from_category].items;
    if (mv->from_category == mv->to_category) {
      HeroBuildItem entry = std::move(from[mv->from_index]);
      from.erase(from.begin() + static_cast<ptrdiff_t>(mv->from_index));
      // The position was counted with the item still in place, so one behind it drops by one after
      // the erase. In A B C D, moving A to position 2 inserts at 1 and gives B A C D.
      size_t at = mv->to_position > mv->from_index ? mv->to_position - 1 : mv->to_position;
      at = std::min(at, from.size());
      from.insert(from.begin() + static_cast<ptrdiff_t>(at), std::move(entry));
    } else {
      HeroBuildItem entry = std::move(from[mv->from_index]);
      from.erase(from.begin() + static_cast<ptrdiff_t>(mv->from_index));
      auto& to = categories[mv->to_category].items;
      // A category is not given an item it already holds. The dragged entry has left its source by
      // then, so one copy remains in the target.
      const bool duplicate =
          std::any_of(to.begin(), to.end(), [&](const HeroBuildItem& e) { return e.item_id == entry.item_id; });
      if (!duplicate) to.insert(to.begin() + static_cast<ptrdiff_t>(std::min(mv->to_position, to.size())), std::move(entry));
    }
  }
  if (const auto& rm = rq.remove_item;
      rm && rm->category < categories.size() && rm->index < categories[rm->category].items.size()) {
    auto& items = categories[rm->category].items;
    items.erase(items.begin() + static_cast<ptrdiff_t>(rm->index));
  }
  if (const auto& sh = rq.move_category; sh && sh->index < categories.size()) {
    // Signed, so that a step back from the first category gives -1 and is refused instead of
    // wrapping round.
    const long j = static_cast<long>(sh->index) + sh->step;
    if (j >= 0 && j < static_cast<long>(categories.size())) {
      std::swap(categories[sh->index], categories[static_cast<size_t>(j)]);
      // The target goes along with the moved category.
      target_category = static_cast<size_t>(j);
    }
  }
  if (rq.delete_category && *rq.delete_category < categories.size()) {
    categories.erase(categories.begin() + static_cast<ptrdiff_t>(*rq.delete_category));
    // Keeps the target inside the shorter list: deleting the last of three while it is the target
    // gives 1, and an emptied list gives 0.
    target_category = std::min(target_category, categories.empty() ? size_t{0} : categories.size() - 1);
  }
}

// ---- Layout ----

CategoryCardsLayout category_cards_layout(const std::vector<HeroBuildCategory>& categories, ImVec2 origin,
                                          float available_width, bool editing, size_t target_category) {
  using namespace builds_draw;
  // Computes screen positions only and draws nothing; draw_category_cards paints from the result.
  // All coordinates are absolute, from `origin`.
  CategoryCardsLayout out;
  out.flow = layout_categories(categories, available_width);
  out.origin = origin;
  const CategoryMetrics& m = out.flow.m;
  for (size_t i = 0; i < categories.size(); ++i) {
    const HeroBuildCategory& c = categories[i];
    const CategoryCardLayout& flow = out.flow.cards[i];
    CategoryCardParts card;
    const ImVec2 a(origin.x + flow.x, origin.y + flow.y), b(a.x + flow.w, a.y + flow.h);
    card.min = a;
    card.max = b;
    card.width = flow.w;
    card.height = flow.h;
    card.optional = c.optional;
    card.target = editing && target_category == i;

    // Title row.
    const float title_right = std::max(b.x - 6 - (editing ? 62.0f : 0.0f), a.x + 30);
    // `x` runs along the title row past label, badge and note, each placed after the one before.
    // While editing, title_right keeps 62 px free for the header buttons.
    float x = a.x + 6;
    card.label = build_category_label(c.name);
    card.title_clip = ImVec4(a.x + 6, a.y + 1, title_right, a.y + 19);
    ImFont* strong = ui::strong_font();
    const ImVec2 le = text_size(card.label, 11.5f, 0, strong);
    card.label_at = ImVec2(x, a.y + 10 - le.y * 0.5f);
    x += le.x + 5;
    if (c.optional) {
      const ImVec2 oe = text_size("OPTIONAL", 9, 0, strong);
      const ImVec2 bmin(x, a.y + 10 - oe.y * 0.5f), bmax(x + oe.x + 10, a.y + 10 + oe.y * 0.5f);
      card.badge_min = bmin;
      card.badge_max = bmax;
      card.badge_text_at = ImVec2(x + 5, bmin.y);
      x = bmax.x + 5;
    }
    const std::string_view note = trim_white_space(c.description);
    // The note is left out when 24 px or less remain, since only a clipped scrap of it would show.
    if (!note.empty() && title_right - x > 24) {
      const ImVec2 ne = text_size(note, 10.5f);
      card.note = std::string(note);
      card.note_at = ImVec2(x, a.y + 10 - ne.y * 0.5f);
    }

    if (editing) {
      // Header buttons, right to left.
      float bx = b.x - 6;
      // Sets each button to the left of the previous one, at least 18 px wide with 2 px between.
      // Delete therefore stays at the right edge, whichever of the arrows are there.
      auto place = [&](CategoryHeaderButton::Kind kind, const char* text, float size, ui::Rgba colour, const char* hover) {
        const float w = std::max(text_size(text, size).x + 8, 18.0f);
        bx -= w;
        card.buttons.push_back({kind, text, size, colour, hover, ImVec2(bx, a.y + 1)});
        bx -= 2;
      };
      place(CategoryHeaderButton::Kind::Delete, "×", 12, {255, 107, 122}, "Delete category");
      if (i + 1 < categories.size()) place(CategoryHeaderButton::Kind::Forward, "→", 11, kWhite, "Move category forward");
      if (i > 0) place(CategoryHeaderButton::Kind::Back, "←", 11, kWhite, "Move category back");
    }

    // Body and its grid.
    card.body_min = ImVec2(a.x + m.inset, a.y + 20 + m.inset);
    card.body_max = ImVec2(b.x - m.inset, b.y - m.inset);
    const size_t n = flow.columns;
    // Rows the items need, rounded up and at least one: 13 items in 6 columns take 3, so a card
    // showing two rows scrolls.
    const size_t j = std::max<size_t>((c.items.size() + n - 1) / n, 1);
    card.columns = n;
    card.grid_height = static_cast<float>(j) * m.row + static_cast<float>(j - 1) * m.gap;
    card.scrolls = flow.rows < j;
    out.cards.push_back(std::move(card));
  }
  return out;
}

CategoryDropView category_drop_view(const std::vector<CategoryDropTarget>& targets, std::optional<ImVec2> pointer,
                                    const std::vector<HeroBuildCategory>& categories, const CategoryMetrics& m) {
  // `over` indexes `targets`, not the categories; the target's own `category` field leads to the
  // list. Without a pointer the view stays empty.
  CategoryDropView v;
  if (!pointer) return v;
  const ImVec2 p = *pointer;
  for (size_t i = 0; i < targets.size(); ++i) {
    const CategoryDropTarget& t = targets[i];
    if (p.x >= t.card_min.x && p.x <= t.card_max.x && p.y >= t.card_min.y && p.y <= t.card_max.y) {
      v.over = i;
      break;
    }
  }
  if (v.over) {
    const CategoryDropTarget& over = targets[*v.over];
    const size_t count = over.category < categories.size() ? categories[over.category].items.size() : 0;
    v.slot = drop_slot(p.x, p.y, over.origin.x, over.origin.y, m.cell, m.row, m.gap, over.columns, count);
    // Half a gap to the left of the cell puts the marker midway between two items.
    const float mx = over.origin.x + (m.cell + m.gap) * static_cast<float>(v.slot.marker_column) - m.gap / 2;
    const float my = over.origin.y + (m.row + m.gap) * static_cast<float>(v.slot.marker_row);
    v.marker_top = ImVec2(mx, my);
    v.marker_height = m.row;
  }
  v.image_min = ImVec2(p.x - 26, p.y - 33);
  v.image_max = ImVec2(p.x + 26, p.y + 33);
  v.remove_min = ImVec2(p.x - 38, v.image_max.y + 2);
  v.remove_max = ImVec2(p.x + 38, v.image_max.y + 18);
  return v;
}

// ---- Drawing ----

namespace {

using namespace builds_draw;

void dashed_outline(ImDrawList* dl, ImVec2 a, ImVec2 b, ui::Rgba c, float width) {
  auto edge = [&](ImVec2 p, ImVec2 q) {
    // Zero length would divide by zero below.
    const float len = std::hypot(q.x - p.x, q.y - p.y);
    if (len <= 0) return;
    const ImVec2 d((q.x - p.x) / len, (q.y - p.y) / len);
    // Dashes of 8 px with gaps of 5, the last cut off at the corner: a 30 px edge gets 0-8, 13-21
    // and 26-30.
    for (float t = 0; t < len; t += 13) {
      const float e = std::min(t + 8, len);
      dl->AddLine(ImVec2(p.x + d.x * t, p.y + d.y * t), ImVec2(p.x + d.x * e, p.y + d.y * e), ui::col(c), width);
    }
  };
  edge(a, ImVec2(b.x, a.y));
  edge(ImVec2(b.x, a.y), b);
  edge(b, ImVec2(a.x, b.y));
  edge(ImVec2(a.x, b.y), a);
}

bool header_button(const char* label, float size, ui::Rgba colour, const char* hover) {
  ui::ButtonStyle style;
  style.size = size;
  style.text = colour;
  style.fill = {0, 0, 0, 0};
  style.border = {0, 0, 0, 0};
  style.border_width = 0;
  style.radius = 3;
  style.min_size = ImVec2(18, 18);
  const auto r = ui::styled_button(label, style);
  if (r.hovered) ImGui::SetTooltip("%s", hover);
  return r.clicked;
}

// What one frame of drawing shares. Drawing only collects wishes in `requests`;
// show_build_categories_area applies them once all cards are done, so no list changes while it is
// being walked. It holds references, so it must not outlive the call that builds it.
struct CardsFrame {
  const BuildsCatalog& catalog;
  const ui::TextureStore& textures;
  BuildEditorState& state;
  const std::set<uint32_t>& owned;
  const std::unordered_map<uint32_t, std::string>& in_upgrade;
  CategoryRequests& requests;
  BuildsEditOutputs& out;
  // Gathered while the grids are painted and read by the drag code afterwards.
  std::vector<CategoryDropTarget> targets;
  bool resize_released = false;
  size_t resize_index = 0;
};

void draw_category_cards(const CategoryCardsLayout& layout, CardsFrame& f, const std::vector<HeroBuildCategory>& categories) {
  const CategoryMetrics& m = layout.flow.m;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const bool editing = f.state.editing;
  for (size_t i = 0; i < categories.size(); ++i) {
    const HeroBuildCategory& c = categories[i];
    const CategoryCardParts& card = layout.cards[i];
    const ImVec2 a = card.min, b = card.max;
    const bool blue = card.optional;
    // The widget names below repeat on each card; the index keeps their ImGui ids apart.
    ImGui::PushID(static_cast<int>(i));
    if (editing) {
      ImGui::SetCursorScreenPos(a);
      // These two buttons cover the card and its title row. Allowing overlap lets the header
      // buttons, items and resize grip submitted later take the mouse from them.
      ImGui::SetNextItemAllowOverlap();
      if (ImGui::InvisibleButton("cat_body_sel", ImVec2(card.width, card.height))) f.requests.select = i;
      ImGui::SetCursorScreenPos(a);
      ImGui::SetNextItemAllowOverlap();
      if (ImGui::InvisibleButton("cat_hdr_sel", ImVec2(card.width, 20))) f.requests.select = i;
    }
    dl->AddRectFilled(a, b, ui::col(blue ? ui::Rgba{20, 42, 74} : ui::Rgba{44, 11, 17}), 7);
    dl->AddRectFilled(a, ImVec2(b.x, a.y + 20), ui::col(blue ? ui::Rgba{28, 60, 102} : ui::Rgba{64, 18, 26}), 7,
                      ImDrawFlags_RoundCornersTop);
    dl->AddRect(a, b, ui::col(blue ? ui::Rgba{64, 122, 194} : ui::Rgba{106, 32, 43}), 7, 0, 1);
    if (card.target) dashed_outline(dl, ImVec2(a.x + 1, a.y + 1), ImVec2(b.x - 1, b.y - 1), kWhite, 1.8f);

    // Title row.
    ImFont* strong = ui::strong_font();
    paint_text(dl, card.label_at, card.label, 11.5f, kWhite, 0, &card.title_clip, strong);
    if (card.badge_min) {
      dl->AddRectFilled(*card.badge_min, *card.badge_max, ui::col({20, 52, 92}), 3);
      dl->AddRect(*card.badge_min, *card.badge_max, ui::col({76, 152, 238}), 3, 0, 1);
      paint_text(dl, card.badge_text_at, "OPTIONAL", 9, {76, 152, 238}, 0, &card.title_clip, strong);
    }
    if (card.note) paint_text(dl, card.note_at, *card.note, 10.5f, kMuted, 0, &card.title_clip);

    // Header buttons, right to left.
    for (const CategoryHeaderButton& hb : card.buttons) {
      ImGui::SetCursorScreenPos(hb.at);
      if (!header_button(hb.label, hb.size, hb.colour, hb.hover)) continue;
      switch (hb.kind) {
        case CategoryHeaderButton::Kind::Delete: f.requests.delete_category = i; break;
        case CategoryHeaderButton::Kind::Forward: f.requests.move_category = CategoryRequests::Shift{i, 1}; break;
        case CategoryHeaderButton::Kind::Back: f.requests.move_category = CategoryRequests::Shift{i, -1}; break;
      }
    }

    // Body and its grid.
    const ImVec2 body_min = card.body_min, body_max = card.body_max;
    // Filled by position, so the order has to match the fields of CategoryGridInputs.
    CategoryGridInputs in{i,        card.columns, a,        b,     body_max.x - body_min.x, card.grid_height, m.cell, m.row, m.gap,
                          editing, &f.owned,     &f.in_upgrade, &f.state.totals};
    ImGui::SetCursorScreenPos(body_min);
    if (card.scrolls) {
      ImGui::BeginChild("cat_body_scroll", ImVec2(body_max.x - body_min.x, body_max.y - body_min.y), ImGuiChildFlags_None);
      paint_category_item_grid(in, c, f.catalog, f.textures, f.targets, f.state.item_drag, f.requests, f.out);
      ImGui::EndChild();
    } else {
      paint_category_item_grid(in, c, f.catalog, f.textures, f.targets, f.state.item_drag, f.requests, f.out);
    }

    if (editing) {
      ImGui::SetCursorScreenPos(ImVec2(b.x - 16, b.y - 16));
      ImGui::InvisibleButton("cat_resize", ImVec2(16, 16));
      const bool hot = ImGui::IsItemHovered() || ImGui::IsItemActive();
      if (ImGui::IsItemHovered()) {
        ImGui::SetTooltip("Drag to resize category width & row height");
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNWSE);
      }
      // The grip stays active while the button is held, even with the pointer off it. Each frame's
      // movement is added to the size stored so far, and the request carries the new size, not the
      // difference.
      if (ImGui::IsItemActive()) {
        const ImVec2 d = ImGui::GetIO().MouseDelta;
        if (d.x != 0 || d.y != 0) {
          const CategorySize s = resized_category(c, d.x, d.y, m.pitch);
          f.requests.resize = CategoryRequests::Resize{i, s.width, s.row_height};
        }
      }
      // True for one frame when the grip is let go. The snap itself waits until the requests have
      // been applied.
      if (ImGui::IsItemDeactivated()) {
        f.resize_released = true;
        f.resize_index = i;
      }
      const ui::Rgba hc = hot ? kGold : kMuted;
      dl->AddLine(ImVec2(b.x - 10, b.y - 2), ImVec2(b.x - 2, b.y - 10), ui::col(hc), 1.5f);
      dl->AddLine(ImVec2(b.x - 6, b.y - 2), ImVec2(b.x - 2, b.y - 6), ui::col(hc), 1.5f);
    }
    ImGui::PopID();
  }
  // The cards were placed by hand, so the cursor ends wherever the last one left it. The Dummy
  // claims the whole flow, which gives the scroll area its content height.
  ImGui::SetCursorScreenPos(layout.origin);
  ImGui::Dummy(ImVec2(layout.flow.width, layout.flow.height));
}

// The dragged item over the cards, and what letting it go asks for.
void draw_item_drag(const CategoryDropView& v, CardsFrame& f, bool pointer_valid) {
  CategoryItemDrag& drag = f.state.item_drag;
  const CategoryDropTarget* over = v.over ? &f.targets[*v.over] : nullptr;
  if (pointer_valid) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The foreground list draws over all windows and is not clipped to the scroll area, so the
    // image stays whole when it leaves the cards.
    ImDrawList* fg = ImGui::GetForegroundDrawList();
    if (over) {
      dl->AddRect(over->card_min, over->card_max, ui::col(kGold), 7, 0, 1.5f);
      dl->AddLine(v.marker_top, ImVec2(v.marker_top.x, v.marker_top.y + v.marker_height), ui::col(kGold), 3);
    }
    const ImVec2 pa = v.image_min, pb = v.image_max;
    fg->AddRectFilled(pa, pb, ui::col(ui::premul(36, 10, 16, 230)), 4);
    if (f.catalog.items_by_id.contains(drag.item_id)) {
      if (const auto tex = f.textures.find(fmt::format("item_{}", drag.item_id)); tex != f.textures.end())
        fg->AddImage(ui::texture_id(tex->second), ImVec2(pa.x + 3, pa.y + 3), ImVec2(pb.x - 3, pb.y - 16));
    }
    fg->AddRect(pa, pb, ui::col(over ? kGold : ui::Rgba{255, 107, 122}), 4, 0, 2);
    if (!over) {
      fg->AddRectFilled(v.remove_min, v.remove_max, ui::col(ui::premul(130, 22, 34, 235)), 3);
      centred_text(fg, v.remove_min, v.remove_max, "Remove", 10, kWhite);
    }
    ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeAll);
  }
  // The third test catches a release that this frame's events did not report, so that a drag
  // cannot stay stuck to the pointer.
  const bool released = ImGui::IsMouseReleased(ImGuiMouseButton_Left) || ImGui::IsMouseReleased(ImGuiMouseButton_Right) ||
                        !ImGui::IsMouseDown(ImGuiMouseButton_Left);
  if (!released) return;
  // On a card the item moves to the marked slot and that category becomes the target; off the
  // cards, where the Remove label shows, it is removed.
  if (over) {
    f.requests.move_item = CategoryRequests::Move{drag.source_category, drag.source_index, over->category, v.slot.position};
    f.requests.select = over->category;
  } else {
    f.requests.remove_item = CategoryRequests::Remove{drag.source_category, drag.source_index};
  }
  // Ends the drag; otherwise the next frame would ask for the same move again with indices that no
  // longer fit.
  drag = {};
}

void show_build_categories(CardsFrame& f, const std::vector<HeroBuildCategory>& categories) {
  const CategoryCardsLayout layout =
      category_cards_layout(categories, ImGui::GetCursorScreenPos(), ImGui::GetContentRegionAvail().x, f.state.editing,
                            f.state.target_category);
  // Has to run before the drag code, which looks up the card under the pointer among the targets
  // collected here.
  draw_category_cards(layout, f, categories);
  if (!f.state.editing || !f.state.item_drag.active) return;
  const bool valid = ImGui::IsMousePosValid();
  const std::optional<ImVec2> pointer = valid ? std::optional<ImVec2>(ImGui::GetIO().MousePos) : std::nullopt;
  draw_item_drag(category_drop_view(f.targets, pointer, categories, layout.flow.m), f, valid);
}

}  // namespace

// ---- The area ----

void show_build_categories_area(BuildEditorState& state, const BuildsCatalog& catalog,
                                const ui::TextureStore& textures, float width,
                                float height, BuildsEditOutputs& out) {
  const float area_w = std::max(width - 16, 200.0f);
  const HeroBuild* build = state.editing ? (state.edit_buffer ? &*state.edit_buffer : nullptr) : state.viewed;
  if (build == nullptr) return;  // the editor column says why (builds_notice.h)
  // The cards are drawn from a copy while edits go to edit_buffer afterwards, so an edit shows
  // from the next frame on.
  const HeroBuild copy = *build;
  bool described = false;
  if (!state.editing) {
    const std::string_view d = trim_white_space(copy.description);
    if (!d.empty()) {
      const float w = ImGui::GetContentRegionAvail().x;
      const ImVec2 at = ImGui::GetCursorScreenPos();
      const ImVec2 e = text_size(d, 11.5f, w);
      paint_text(ImGui::GetWindowDrawList(), at, d, 11.5f, kLight, w);
      ImGui::Dummy(ImVec2(w, e.y));
      ui::space(6);
      described = true;
    }
    // Leaving edit mode drops an unfinished drag, so it does not resume with old indices in the
    // next edit.
    state.item_drag = {};
  }
  const std::set<uint32_t> owned(state.inventory.begin(), state.inventory.end());
  const auto in_upgrade = in_upgrade_components(catalog, state.inventory);
  CategoryRequests requests;
  CardsFrame f{catalog, textures, state, owned, in_upgrade, requests, out, {}, false, 0};
  const float scroll_h = described ? std::max(height - 20 - 28, 180.0f) : std::max(height - 20, 180.0f);
  ImGui::BeginChild("build_categories", ImVec2(area_w, scroll_h), ImGuiChildFlags_None);
  show_build_categories(f, copy.details.categories);
  ImGui::EndChild();

  if (state.editing && state.edit_buffer) {
    auto& categories = state.edit_buffer->details.categories;
    apply_category_requests(categories, state.target_category, requests);
    // After the requests, so that it rounds the size the drag ended with and not one from before
    // it.
    if (f.resize_released && f.resize_index < categories.size()) snap_category_size(categories[f.resize_index]);
  }
  // Not tied to editing: the inventory can be toggled while viewing too. A refusal becomes a
  // failed status message, and only a success sets inventory_changed.
  if (requests.toggle_inventory) {
    const auto r = toggle_inventory_item(&catalog, state.inventory, *requests.toggle_inventory);
    if (r) state.inventory_changed = true;
    else out.statuses.push_back({r.error(), false});
  }
}

}  // namespace vv
