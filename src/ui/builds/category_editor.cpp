#include "src/ui/builds/category_editor.h"

#include <algorithm>
#include <cmath>

namespace vv {
namespace {

float stored_width(const HeroBuildCategory& c) { return c.width && *c.width > 50 ? *c.width : 504.0f; }

// Columns a card of width w holds; widens w when it is within a tenth of one more column.
size_t columns_for(float& w, const CategoryMetrics& m, bool widen) {
  const float t = (w - 2 * m.inset + m.gap) / m.pitch;
  if (t - std::floor(t) >= 0.9f) {
    const size_t n = t >= 1 ? static_cast<size_t>(std::ceil(t)) : 1;
    if (widen)
      w = std::min(std::max(w, static_cast<float>(n) * m.cell + static_cast<float>(n - 1) * m.gap + 2 * m.inset),
                   m.usable);
    return n;
  }
  return std::max<size_t>(static_cast<size_t>(std::max(std::floor(t), 0.0f)), 1);
}

}  // namespace

CategoryMetrics category_metrics(float available_width) {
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

size_t category_rows(const std::optional<float>& row_height) {
  if (!row_height || *row_height <= 70) return 1;
  const float k = std::round((*row_height - 43) / 120);
  if (k <= 0) return 1;
  return std::min<size_t>(static_cast<size_t>(k), 5);
}

CategoryLayout layout_categories(const std::vector<HeroBuildCategory>& categories, float available_width) {
  CategoryLayout out;
  out.m = category_metrics(available_width);
  const CategoryMetrics& m = out.m;
  const float a = m.usable;
  float x = 0, y = 0, line = 0, bottom = 0;
  for (const HeroBuildCategory& c : categories) {
    const float ws = std::clamp(stored_width(c), 160.0f, 1110.0f);
    float w = std::clamp(std::max((ws - 12) / 82, 1.0f) * m.pitch + 2 * m.inset - m.gap, m.narrowest, a);
    size_t n = columns_for(w, m, true);
    const size_t k = category_rows(c.height);
    const size_t count = c.items.size();
    const size_t used = count > 0 ? std::max<size_t>(std::min(n, (count + k - 1) / k), 1) : std::min<size_t>(n, 2);
    if (x > 0 && x + w > a + 2) {
      const float need = static_cast<float>(used) * m.cell + static_cast<float>(used - 1) * m.gap + 2 * m.inset;
      if (x + w - a <= 0.12f * a && a - x + 0.5f >= need) {
        w = std::max(a - x, m.narrowest);
        n = columns_for(w, m, false);
      } else {
        y += line + m.spacing;
        x = 0;
        line = 0;
      }
    }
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

CategorySize resized_category(const HeroBuildCategory& c, float dx, float dy, float pitch) {
  const float w = stored_width(c);
  const float h = c.height && *c.height > 70 ? *c.height : 163.0f;
  return {std::clamp(w + dx * 82 / pitch, 176.0f, 1110.0f), std::clamp(h + dy, 163.0f, 643.0f)};
}

void snap_category_size(HeroBuildCategory& c) {
  const float w = c.width ? *c.width : 504.0f;
  const float h = c.height ? *c.height : 163.0f;
  const float columns = std::clamp(std::round((w - 12) / 82), 2.0f, 13.0f);
  c.width = columns * 82 + 12;
  const float rows = std::clamp(std::round((h - 43) / 120), 1.0f, 5.0f);
  if (rows > 1) c.height = rows * 120 + 43;
  else c.height.reset();
}

DropSlot drop_slot(float px, float py, float ox, float oy, float cell, float row, float gap, size_t columns,
                   size_t item_count) {
  const size_t n = std::max<size_t>(columns, 1);
  const size_t column = static_cast<size_t>(std::round(std::max(px - ox, 0.0f) / (cell + gap)));
  const size_t r = static_cast<size_t>(std::floor(std::max(py - oy, 0.0f) / (row + gap)));
  const size_t slot = std::min(n, column) + n * r;
  DropSlot out;
  out.position = std::min(item_count, slot);
  if (column < n || out.position != (r + 1) * n) {
    out.marker_row = out.position / n;
    out.marker_column = out.position % n;
  } else {
    out.marker_row = r;
    out.marker_column = n;
  }
  return out;
}

void apply_category_requests(std::vector<HeroBuildCategory>& categories, size_t& target_category,
                             const CategoryRequests& rq) {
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
      size_t at = mv->to_position > mv->from_index ? mv->to_position - 1 : mv->to_position;
      at = std::min(at, from.size());
      from.insert(from.begin() + static_cast<ptrdiff_t>(at), std::move(entry));
    } else {
      HeroBuildItem entry = std::move(from[mv->from_index]);
      from.erase(from.begin() + static_cast<ptrdiff_t>(mv->from_index));
      auto& to = categories[mv->to_category].items;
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
    const long j = static_cast<long>(sh->index) + sh->step;
    if (j >= 0 && j < static_cast<long>(categories.size())) {
      std::swap(categories[sh->index], categories[static_cast<size_t>(j)]);
      target_category = static_cast<size_t>(j);
    }
  }
  if (rq.delete_category && *rq.delete_category < categories.size()) {
    categories.erase(categories.begin() + static_cast<ptrdiff_t>(*rq.delete_category));
    target_category = std::min(target_category, categories.empty() ? size_t{0} : categories.size() - 1);
  }
}

}  // namespace vv
