#include "src/ui/replays/model/asset_status.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

#include "src/ui/replays/model/hero_label.h"

namespace vv {
namespace {

// "{s} s" below a minute, else "{m} min {s} s".
std::string elapsed_text(std::chrono::steady_clock::duration elapsed) {
  const long long s = std::max<long long>(0, std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
  if (s < 60) return fmt::format("{} s", s);
  return fmt::format("{} min {} s", s / 60, s % 60);
}

bool overlaps(const ScreenRect& a, const ScreenRect& b) {
  return a.min_x < b.max_x && b.min_x < a.max_x && a.min_y < b.max_y && b.min_y < a.max_y;
}

// The hero models' notice: the heroes named, what they look like now, the tool's own words. Below
// a card (`above`) that tells the same cause and what to do in the same words, it says only that
// and what differs.
AssetFailureNotice hero_models_notice(const ReplayViewState& view, const AssetFailure& failure,
                                      const std::map<uint32_t, HeroAsset>& heroes, const BuildsCatalog* catalog,
                                      const AssetFailureNotice* above) {
  std::vector<std::string> names;
  for (uint32_t id : view.settled_hero_models) {
    if (view.loaded_hero_models.contains(id)) continue;
    names.push_back(replay_hero_name(id, heroes, catalog));
  }
  std::sort(names.begin(), names.end());
  AssetFailureNotice n = asset_failure_notice("Hero models", failure);
  n.detail = tool_words(failure.detail);
  if (above && above->reason == n.reason && above->action == n.action) {
    n.reason = kSameCauseText;
    n.action.clear();
    if (n.detail == above->detail) n.detail.clear();
  }
  if (names.empty()) return n;
  if (names.size() == 1) {
    n.title = fmt::format("{}'s 3D model unavailable", names[0]);
    n.reason += fmt::format(" {} stands in the replay as a plain figure.", names[0]);
    return n;
  }
  if (names.size() <= 3)
    n.title = fmt::format("3D models of {} and {} unavailable", fmt::join(names.begin(), names.end() - 1, ", "), names.back());
  else
    n.title = fmt::format("3D models of {} heroes unavailable", names.size());
  n.reason += " These heroes stand in the replay as plain figures.";
  return n;
}

// "A", "A and B", "A, B and C".
std::string name_list(const std::vector<std::string>& names) {
  if (names.size() < 2) return names.empty() ? std::string() : names[0];
  return fmt::format("{} and {}", fmt::join(names.begin(), names.end() - 1, ", "), names.back());
}

// The open replay's heroes that no model is asked for (the list the models are made from lacks
// them), and its units of classes the lists do not name (no model is made for them).
std::optional<AssetFailureNotice> plain_figures_notice(const ReplayViewState& view,
                                                       const std::map<uint32_t, HeroAsset>& heroes,
                                                       const BuildsCatalog* catalog) {
  if (!view.timeline) return std::nullopt;
  // Before the hero list arrives no hero is known to be missing from it.
  std::vector<std::string> hero_names;
  if (!heroes.empty()) {
    std::vector<uint32_t> ids;
    for (const ReplayPlayer& p : view.timeline->players)
      if (p.hero_id != 0 && !heroes.contains(p.hero_id) && std::find(ids.begin(), ids.end(), p.hero_id) == ids.end())
        ids.push_back(p.hero_id);
    for (uint32_t id : ids) hero_names.push_back(replay_hero_name(id, heroes, catalog));
    std::sort(hero_names.begin(), hero_names.end());
  }
  std::vector<std::string> unit_names;
  for (const std::string& c : view.timeline->unit_class_names) unit_names.push_back(unit_class_label(c));
  std::sort(unit_names.begin(), unit_names.end());
  unit_names.erase(std::unique(unit_names.begin(), unit_names.end()), unit_names.end());
  if (hero_names.empty() && unit_names.empty()) return std::nullopt;

  std::vector<std::string> names = hero_names;
  names.insert(names.end(), unit_names.begin(), unit_names.end());
  AssetFailureNotice n;
  if (names.size() == 1) n.title = fmt::format("{} stands as a plain figure", names[0]);
  else if (names.size() <= 3) n.title = fmt::format("{} stand as plain figures", name_list(names));
  else if (unit_names.empty()) n.title = fmt::format("{} heroes stand as plain figures", names.size());
  else if (hero_names.empty()) n.title = fmt::format("{} kinds of unit stand as plain figures", names.size());
  else n.title = fmt::format("{} heroes and kinds of unit stand as plain figures", names.size());
  // Each sentence says who it is about by name or by "they": one "it" never stands for two things.
  std::vector<std::string> reasons, actions;
  if (hero_names.size() == 1) {
    reasons.push_back(fmt::format("The hero list that the 3D models are made from does not hold {}, so there is no "
                                  "model of {}.",
                                  hero_names[0], hero_names[0]));
    actions.push_back("A newer hero list may hold the hero; the lists are asked for again by themselves.");
  } else if (!hero_names.empty()) {
    reasons.push_back(fmt::format("The hero list that the 3D models are made from does not hold {}, so there are no "
                                  "models of them.",
                                  hero_names.size() <= 3 ? name_list(hero_names) : fmt::format("{} heroes", hero_names.size())));
    actions.push_back("A newer hero list may hold them; the lists are asked for again by themselves.");
  }
  // Units by the names the minimap gives them, never by the game's class.
  if (unit_names.size() == 1) {
    reasons.push_back(fmt::format("Veltrane Vada does not know the {} yet and has no 3D model for this kind of unit.",
                                  unit_names[0]));
    actions.push_back(fmt::format("Every {} still stands where the replay puts it: a plain figure here, a plain marker "
                                  "on the minimap.",
                                  unit_names[0]));
  } else if (!unit_names.empty()) {
    reasons.push_back(fmt::format("Veltrane Vada does not know {} yet and has no 3D models for these kinds of unit.",
                                  unit_names.size() <= 3 ? name_list(unit_names)
                                                         : fmt::format("{} kinds of unit", unit_names.size())));
    actions.push_back("They still stand where the replay puts them: plain figures here, plain markers on the minimap.");
  }
  n.reason = fmt::format("{}", fmt::join(reasons, " "));
  n.action = fmt::format("{}", fmt::join(actions, " "));
  return n;
}

}  // namespace

std::string tool_words(const std::string& text) {
  constexpr std::string_view kTool = "Source2Viewer-CLI ", kFor = " failed for ", kWords = ": ";
  if (!text.starts_with(kTool)) return text;
  const size_t f = text.find(kFor);
  if (f == std::string::npos) return text;
  const size_t w = text.find(kWords, f + kFor.size());
  if (w == std::string::npos || w + kWords.size() >= text.size()) return text;
  return text.substr(w + kWords.size());
}

namespace {

constexpr float kCardInset = 12, kCardMinWidth = 280, kCardWidthStep = 40;

ScreenRect card_area(const ScreenRect& r) {
  return {r.min_x + kCardInset, r.min_y + kCardInset, r.max_x - kCardInset, r.max_y - kCardInset};
}

// The free box of w x h in `inner` nearest the preferred place (centred across, its top at 40 %
// of the free height, or at the top), its top not above `min_top`.
std::optional<ScreenRect> nearest_free(const ScreenRect& inner, float w, float h, std::span<const ScreenRect> keep_off,
                                       bool prefer_top, bool prefer_corner, float min_top = -INFINITY) {
  constexpr float kStepX = 16, kStepY = 8;
  if (w > inner.width() || h > inner.height()) return std::nullopt;
  const float px = prefer_corner ? inner.min_x : inner.min_x + (inner.width() - w) / 2;
  const float py = prefer_top || prefer_corner ? inner.min_y : inner.min_y + (inner.height() - h) * 0.4f;
  std::optional<ScreenRect> best;
  float best_d = 0;
  const auto consider = [&](float x, float y) {
    const ScreenRect box{x, y, x + w, y + h};
    for (const ScreenRect& k : keep_off)
      if (overlaps(box, k)) return;
    const float d = (x - px) * (x - px) + (y - py) * (y - py);
    if (!best || d < best_d) best = box, best_d = d;
  };
  for (float y = inner.min_y; y + h <= inner.max_y + 0.01f; y += kStepY) {
    if (y < min_top) continue;
    consider(px, y);
    for (float x = inner.min_x; x + w <= inner.max_x + 0.01f; x += kStepX) consider(x, y);
    consider(inner.max_x - w, y);
  }
  return best;
}

// The card's height in a form at a width: the whole card, or its title and reason alone (none
// when the card has no such form).
std::optional<float> form_height(const AssetCardSize& c, bool brief, float w) {
  if (!brief) return c.height_for(w);
  if (!c.brief_height_for) return std::nullopt;
  return c.brief_height_for(w);
}

// How far a box lies from the corner a small window's cards go to.
float corner_distance(const ScreenRect& inner, const ScreenRect& box) {
  return std::hypot(box.min_x - inner.min_x, box.min_y - inner.min_y);
}

// Of two places for the same card, the one to keep: in a small window the one nearer the corner
// (a narrower card there rather than a wider one over the middle), else the first, the wider.
bool better_place(const ScreenRect& inner, bool prefer_corner, const std::optional<ScreenRect>& best,
                  const ScreenRect& box) {
  if (!best) return true;
  return prefer_corner && corner_distance(inner, box) + 1.0f < corner_distance(inner, *best);
}

std::optional<AssetCardSpot> card_spot(const ScreenRect& inner, float width, const AssetCardSize& c,
                                       std::span<const ScreenRect> keep_off, bool prefer_top, bool prefer_corner,
                                       float min_top) {
  for (bool brief : {false, true}) {
    std::optional<ScreenRect> best;
    for (float w = std::min(width, inner.width()); w >= kCardMinWidth; w -= kCardWidthStep) {
      const std::optional<float> h = form_height(c, brief, w);
      if (!h) break;
      if (auto box = nearest_free(inner, w, *h, keep_off, prefer_top, prefer_corner, min_top);
          box && better_place(inner, prefer_corner, best, *box))
        best = box;
      if (best && !prefer_corner) break;
    }
    if (best) return AssetCardSpot{*best, false, brief};
  }
  if (auto box = nearest_free(inner, c.compact_size[0], c.compact_size[1], keep_off, prefer_top, prefer_corner, min_top))
    return AssetCardSpot{*box, true};
  return std::nullopt;
}

}  // namespace

std::optional<AssetCardSpot> asset_card_spot(const ScreenRect& r, float width, const std::function<float(float)>& height_for,
                                             std::array<float, 2> compact_size, std::span<const ScreenRect> keep_off,
                                             bool prefer_top) {
  return card_spot(card_area(r), width, AssetCardSize{height_for, compact_size}, keep_off, prefer_top, false, -INFINITY);
}

std::vector<std::optional<AssetCardSpot>> asset_card_stack(const ScreenRect& r, float width,
                                                           std::span<const AssetCardSize> cards,
                                                           std::span<const ScreenRect> keep_off, bool prefer_top,
                                                           bool prefer_corner) {
  const ScreenRect inner = card_area(r);
  std::vector<std::optional<AssetCardSpot>> out(cards.size());
  std::vector<ScreenRect> taken(keep_off.begin(), keep_off.end());
  float below = -INFINITY;
  const auto place = [&](size_t i, const AssetCardSpot& spot) {
    out[i] = spot;
    const ScreenRect& box = spot.box;
    taken.push_back({box.min_x, box.min_y - kCardStackGap, box.max_x, box.max_y + kCardStackGap});
    below = box.max_y + kCardStackGap;
  };
  // The longest run of cards from the first that has a place as one column, whole at the widest
  // width that has one, else each with its title and reason alone: every card in the column with
  // its reason before some whole and the rest cut to a row.
  size_t placed = 0;
  for (size_t n = cards.size(); n >= 2 && placed == 0; --n)
    for (bool brief : {false, true}) {
      if (placed != 0) break;
      // The column's heights at a width, in this form.
      auto heights_at = [&](float w) {
        std::vector<float> heights;
        for (size_t i = 0; i < n; ++i) heights.push_back(form_height(cards[i], brief, w).value_or(cards[i].height_for(w)));
        return heights;
      };
      std::optional<ScreenRect> column;
      for (float w = std::min(width, inner.width()); w >= kCardMinWidth; w -= kCardWidthStep) {
        const std::vector<float> heights = heights_at(w);
        float total = kCardStackGap * static_cast<float>(n - 1);
        for (float h : heights) total += h;
        if (auto box = nearest_free(inner, w, total, taken, prefer_top, prefer_corner);
            box && better_place(inner, prefer_corner, column, *box))
          column = box;
        if (column && !prefer_corner) break;
      }
      if (!column) continue;
      const std::vector<float> heights = heights_at(column->width());
      float y = column->min_y;
      for (size_t i = 0; i < n; ++i) {
        const bool own_brief = brief && form_height(cards[i], true, column->width()).has_value();
        place(i, AssetCardSpot{{column->min_x, y, column->max_x, y + heights[i]}, false, own_brief});
        y += heights[i] + kCardStackGap;
      }
      placed = n;
    }
  // The rest each on its own, below the cards before it where it can be.
  for (size_t i = placed; i < cards.size(); ++i) {
    std::optional<AssetCardSpot> spot = card_spot(inner, width, cards[i], taken, prefer_top, prefer_corner, below);
    // A card keeps its reason elsewhere rather than shrink to one row below the others.
    if (!spot || spot->compact)
      if (auto anywhere = card_spot(inner, width, cards[i], taken, prefer_top, prefer_corner, -INFINITY);
          anywhere && (!spot || !anywhere->compact))
        spot = anywhere;
    if (spot) place(i, *spot);
  }
  return out;
}

AssetCardLayout asset_card_layout(float viewport_width, float viewport_height) {
  const bool small = viewport_width < kSmallViewportWidth || viewport_height < kSmallViewportHeight;
  return {small ? kSmallViewportCardWidth : kAssetCardWidth, true};
}

std::vector<ViewportAssetCard> viewport_asset_cards(const ReplayViewState& view,
                                                    std::chrono::steady_clock::time_point now,
                                                    const std::map<uint32_t, HeroAsset>& heroes,
                                                    const BuildsCatalog* catalog) {
  std::vector<ViewportAssetCard> cards;
  if (view.thumbnail_capturing || !view.thumbnail_requests.empty()) return cards;
  if (view.map_bake_failure && !view.map_card_hidden) {
    ViewportAssetCard& card = cards.emplace_back();
    card.notice = asset_failure_notice("3D map", *view.map_bake_failure);
    card.offer_retry = true;
  } else if (view.map_loading && !view.bake_card_hidden) {
    ViewportAssetCard& card = cards.emplace_back();
    card.baking = true;
    card.title = view.map_loaded ? "Updating the 3D map" : "Building the 3D map";
    if (const auto& s = view.map_bake_status; s && s->steps > 0) {
      card.step_text = fmt::format("Step {} of {}: {}", s->step, s->steps, s->text);
      card.elapsed_text = elapsed_text(now - s->bake_started) + " so far";
      card.fraction = std::clamp(float(s->step - 1) / float(s->steps), 0.0f, 1.0f);
    } else {
      card.step_text = "Waiting for the map bake to start";
    }
  }
  if (view.hero_model_failure && !view.models_card_hidden) {
    const AssetFailureNotice* above = !cards.empty() && cards.front().notice ? &*cards.front().notice : nullptr;
    ViewportAssetCard card;
    card.kind = AssetCardKind::Models;
    card.notice = hero_models_notice(view, *view.hero_model_failure, heroes, catalog, above);
    card.offer_retry = true;
    cards.push_back(std::move(card));
  }
  if (!view.figures_card_hidden)
    if (auto notice = plain_figures_notice(view, heroes, catalog)) {
      ViewportAssetCard& card = cards.emplace_back();
      card.kind = AssetCardKind::Figures;
      card.notice = std::move(notice);
    }
  return cards;
}

void hide_asset_card(ReplayViewState& view, const ViewportAssetCard& card) {
  if (card.kind == AssetCardKind::Figures) view.figures_card_hidden = true;
  else if (card.kind == AssetCardKind::Models) view.models_card_hidden = true;
  else if (card.baking) view.bake_card_hidden = true;
  else view.map_card_hidden = true;
}

}  // namespace vv
