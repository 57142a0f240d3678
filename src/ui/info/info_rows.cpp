/*
 * Turns the Info state into the rows, columns, texts and colours of the hero table, and applies
 * the clicks that change its order or expansion. build_info_rows filters, sorts and nests the
 * rows; the span functions work on the resulting row count and offsets, so their indexes count
 * shown rows and visible columns, not entries of heroes or stat numbers. A click changes only the
 * state, and the next build picks it up.
 */
#include "src/ui/info/info_rows.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "src/core/text.h"
#include "src/ui/components/widget_math.h"
#include "src/ui/info/stat_columns.h"

namespace vv::ui {

InfoSpan info_row_span(size_t row_count, float visible_height, float scroll_y, float header_height,
                       float row_height) {
  // Row i spans header + h·i − scroll onwards; it shows while it ends below the header and
  // starts above the bottom edge.
  InfoSpan s;
  // With header 44, row height 28 and scroll 56 this is 1, so the first row is 2: row 1 ends
  // exactly at the header. The test for a negative value keeps it from being cast to size_t.
  const float below = scroll_y / row_height - 1.0f;  // rows up to this one end at the header
  s.first = below < 0 ? 0 : static_cast<size_t>(std::floor(below)) + 1;
  const float last = (visible_height - header_height + scroll_y) / row_height;
  s.end = last <= 0 ? 0 : static_cast<size_t>(std::ceil(last));
  // The end is limited first and the start then to the end, so scrolling past the rows gives an
  // empty span, not a reversed one.
  s.end = std::min(s.end, row_count);
  s.first = std::min(s.first, s.end);
  return s;
}

InfoSpan info_column_span(const std::vector<float>& offsets, float visible_width, float scroll_x,
                          float hero_column_width) {
  InfoSpan s;
  // There is one more offset than columns; the test for empty keeps the subtraction from wrapping.
  const size_t n = offsets.empty() ? 0 : offsets.size() - 1;
  const float right = visible_width - hero_column_width + scroll_x;  // stat-area x of the right edge
  while (s.first < n && offsets[s.first + 1] <= scroll_x) ++s.first;
  // Starting from first keeps the span valid, if empty, when no stat column fits beside the hero
  // column.
  s.end = s.first;
  while (s.end < n && offsets[s.end] < right) ++s.end;
  return s;
}

std::string hero_filter_query(std::string_view filter) { return ascii_lower(trim_white_space(filter)); }

namespace {

bool name_matches(const HeroInfoEntry& e, const std::string& query) {
  return query.empty() || ascii_lower(e.name).find(query) != std::string::npos;
}

}  // namespace

InfoRows build_info_rows(const InfoState& s) {
  InfoRows out;
  // The leading 0 gives back() a value to add to and lets column k span offsets k to k + 1.
  out.column_offsets.push_back(0.0f);
  for (size_t i = 0; i < kHeroStatCount; ++i) {
    if (s.hidden_stats[i]) continue;
    out.visible_stats.push_back(i);
    out.column_offsets.push_back(out.column_offsets.back() + STAT_COLUMNS[i].width);
  }

  const std::string query = hero_filter_query(s.hero_filter);
  std::vector<size_t> primary;
  std::map<std::string, std::vector<size_t>, std::less<>> alt_lists;
  for (size_t i = 0; i < s.heroes.size(); ++i) {
    const HeroInfoEntry& e = s.heroes[i];
    if (e.is_alt) {
      // Alt rows are collected under their base hero's key and are reached only through that hero
      // below; one without a base key is not shown.
      if (e.base_key) alt_lists[*e.base_key].push_back(i);
      continue;
    }
    primary.push_back(i);
  }
  if (!std::holds_alternative<std::monostate>(s.sort) && primary.size() >= 2) {
    bool descending = false;
    if (const auto* n = std::get_if<info_sort::ByName>(&s.sort)) descending = n->descending;
    if (const auto* c = std::get_if<info_sort::ByStat>(&s.sort)) descending = c->descending;
    const uint32_t level = info_boon_level(s);
    const double bonus = info_bonus_spirit_power(s);
    // The direction goes into the comparison instead of reversing the result, so rows that compare
    // equal keep their table order both ways.
    std::stable_sort(primary.begin(), primary.end(), [&](size_t a, size_t b) {
      return info_row_is_less(s.heroes[a], s.heroes[b], s.sort, descending, level, bonus);
    });
  }

  // A shared empty list lets the reference below bind in either case without copying a vector.
  static const std::vector<size_t> kNoAlts;
  for (size_t p : primary) {
    const HeroInfoEntry& e = s.heroes[p];
    const auto it = alt_lists.find(e.key);
    const std::vector<size_t>& alts = it == alt_lists.end() ? kNoAlts : it->second;
    const bool own_match = name_matches(e, query);
    const bool shown = s.show_all_alt_fire || s.alt_fire_expanded.contains(e.key);
    if (!shown) {
      // A collapsed hero is judged by its own name alone. The ordinal is the row count before the
      // push, so it equals the row's index in the list.
      if (own_match) out.rows.push_back({p, out.rows.size(), false});
      continue;
    }
    const bool any_alt_match =
        std::any_of(alts.begin(), alts.end(), [&](size_t a) { return name_matches(s.heroes[a], query); });
    // A hero whose own name fails is still kept as the parent of a matching alt row. An empty
    // query has already matched by name.
    if (!own_match && (alts.empty() || (!query.empty() && !any_alt_match))) continue;
    out.rows.push_back({p, out.rows.size(), true});
    // When the hero's own name matches, its alt rows all follow; otherwise only those that match
    // themselves.
    for (size_t a : alts)
      if (query.empty() || own_match || name_matches(s.heroes[a], query)) out.rows.push_back({a, out.rows.size(), true});
  }
  return out;
}

void apply_header_click(InfoSort& sort, const HeaderClicks& clicks) {
  if (clicks.hero) {
    if (auto* n = std::get_if<info_sort::ByName>(&sort))
      n->descending = !n->descending;
    else
      sort = info_sort::ByName{false};
    return;
  }
  // The range check comes before the cast to uint8_t, so a bad index cannot turn into some other
  // column.
  if (!clicks.stat || *clicks.stat >= kHeroStatCount) return;
  const auto column = static_cast<uint8_t>(*clicks.stat);
  if (auto* c = std::get_if<info_sort::ByStat>(&sort); c && c->column == column) {
    if (c->descending)
      c->descending = false;
    else
      sort = std::monostate{};
    return;
  }
  sort = info_sort::ByStat{column, true};
}

void apply_alt_fire_toggle(InfoState& s, const std::string& key) {
  // With every hero shown, one toggle has to hide just this hero, so the others with alt rows are
  // entered in the set by name. The key itself is not in the set then, because
  // apply_alt_fire_button empties it whenever it turns the flag on.
  if (s.show_all_alt_fire) {
    s.show_all_alt_fire = false;
    for (const HeroInfoEntry& e : s.heroes)
      if (e.has_alt && e.key != key) s.alt_fire_expanded.insert(e.key);
    return;
  }
  // erase returns 0 when the key was absent, and only then is it inserted.
  if (!s.alt_fire_expanded.erase(key)) s.alt_fire_expanded.insert(key);
}

SortArrows stat_sort_arrows(const InfoSort& sort, size_t stat) {
  const auto* c = std::get_if<info_sort::ByStat>(&sort);
  if (!c || c->column != stat) return SortArrows::None;
  return c->descending ? SortArrows::Descending : SortArrows::Ascending;
}

SortArrows name_sort_arrows(const InfoSort& sort) {
  const auto* n = std::get_if<info_sort::ByName>(&sort);
  if (!n) return SortArrows::None;
  return n->descending ? SortArrows::Descending : SortArrows::Ascending;
}

SortArrowColours sort_arrow_colours(SortArrows state, bool light) {
  const Rgba bright = light ? Rgba{255, 255, 255} : Rgba{22, 18, 14};
  const Rgba dim = light ? Rgba{230, 224, 215, 90} : Rgba{25, 20, 16, 105};
  return {state == SortArrows::Ascending ? bright : dim, state == SortArrows::Descending ? bright : dim};
}

InfoValueText info_cell_value(const HeroInfoEntry& e, size_t stat, uint32_t boon_level, double bonus_spirit_power) {
  InfoValueText v = format_info_value(e.stats[stat], stat, boon_level, bonus_spirit_power);
  // Only the text is replaced; missing stays true for the caller.
  if (v.missing && !e.from_game && !(e.is_alt && stat >= kFirstHeroStat)) v.text = std::string(kUnknownCellText);
  return v;
}

std::string info_hero_initials(std::string_view name) { return word_initials(name, false); }

Rgba info_row_fill(bool is_alt, size_t ordinal) {
  if (is_alt) return {31, 34, 39};
  return ordinal % 2 == 1 ? Rgba{45, 40, 35} : Rgba{38, 33, 29};
}

Rgba stat_header_fill(size_t stat, bool hovered) {
  // An index past the columns takes the weapon colour instead of reading beyond the array.
  Rgba c = stat_group_colour(stat < STAT_COLUMNS.size() ? STAT_COLUMNS[stat].group : StatGroup::Weapon);
  if (hovered) {
    // The sum is an int, so 250 + 16 is held at 255; cast without the limit it would wrap to 10.
    c.r = static_cast<uint8_t>(std::min(255, c.r + 16));
    c.g = static_cast<uint8_t>(std::min(255, c.g + 16));
    c.b = static_cast<uint8_t>(std::min(255, c.b + 16));
  }
  return c;
}

}  // namespace vv::ui
