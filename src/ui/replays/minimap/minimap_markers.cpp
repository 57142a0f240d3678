// Minimap markers: shapes, draw order and hover texts.
#include "src/ui/replays/minimap/minimap_markers.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>
#include <tuple>

#include <fmt/format.h>

#include "src/ui/replays/minimap/minimap_painters.h"

namespace vv {
namespace {

using ui::Point2;
using ui::Rgba;

// Turns one moment of the match into paint calls and a list of hover rectangles.
// paint_minimap_markers drives it, running the painters from the bottom layer to the top and
// handing each the same MarkerContext, so all of them place their marker through marker_point and
// the context's map rectangle. Sizes are mostly multiples of the scale s, while rims, line widths
// and smallest text sizes are fixed numbers. Painters of hoverable markers append to one shared
// region list, so its order follows the paint order. The functions that build texts, radii and
// draw order take no painter and keep no changing state, so they can be called on their own.
constexpr Rgba kOutlineDark{14, 16, 20, 255};
constexpr Rgba kWhite{255, 255, 255, 255};
constexpr float kPi = std::numbers::pi_v<float>;
// Takes the place of a null hero_names in paint_hero, so the name lookup can bind a reference to a
// map in both cases.
const std::map<uint32_t, HeroAsset> kNoHeroes;

Point2 marker_point(const ScreenRect& map, MinimapUv uv) { return minimap_point(map, {uv.u, uv.v}); }

// (c ± h) intersected with the map; none when nothing is left.
std::optional<ScreenRect> hover_rect(const ScreenRect& map, Point2 c, float h) {
  // Each side is clamped to the map by itself. With a map from 0 to 200, a centre at (3, 100) and
  // h = 5, x runs from 0 to 8 instead of -2 to 8, and y from 95 to 105.
  const ScreenRect r{std::max(c[0] - h, map.min_x), std::max(c[1] - h, map.min_y), std::min(c[0] + h, map.max_x),
                     std::min(c[1] + h, map.max_y)};
  // A marker wholly outside the map ends up with its sides crossed, and h = 0 gives a rectangle
  // without area; neither becomes a region.
  if (r.max_x <= r.min_x || r.max_y <= r.min_y) return std::nullopt;
  return r;
}

// The id text is shared by all markers of a kind in most callers, so `number` is what tells two of
// them apart. A marker whose rectangle misses the map adds nothing, which means the list can be
// shorter than the number of markers painted.
void add_region(std::vector<MarkerRegion>& out, const ScreenRect& map, Point2 c, float h, std::string id,
                uint64_t number, std::string text, std::optional<uint8_t> slot = std::nullopt) {
  if (const auto r = hover_rect(map, c, h)) out.push_back({*r, std::move(id), number, std::move(text), slot});
}

// The fill goes first so that the outline lies on top of its edge. Without a fill, what was
// painted beneath stays visible inside the outline, as the destroyed tier 2 and 3 objectives need.
void shape(ui::Painter& p, const std::vector<Point2>& pts, std::optional<Rgba> fill, Rgba outline, float width) {
  if (fill) p.polygon_filled(pts, *fill);
  p.path(pts, outline, width, true);
}

std::vector<Point2> diamond(Point2 c, float r) {
  return {{c[0], c[1] - r}, {c[0] + r, c[1]}, {c[0], c[1] + r}, {c[0] - r, c[1]}};
}

void cross(ui::Painter& p, Point2 c, float r, float w, Rgba colour) {
  p.line({c[0] - r, c[1] - r}, {c[0] + r, c[1] + r}, colour, w);
  p.line({c[0] + r, c[1] - r}, {c[0] - r, c[1] + r}, colour, w);
}

void paint_troopers(ui::Painter& p, const MinimapState& state, const MarkerContext& ctx) {
  for (const MinimapMinion& m : state.minions) {
    const TeamColors& tc = team_colors(m.team);
    // Kinds 2 and 3 get a larger disc with a light core. Troopers add no hover region, so this is
    // the only place where the kind shows.
    const bool medic = m.unit_kind == 2 || m.unit_kind == 3;
    const float r = (medic ? 2.65f : 2.05f) * ctx.s;
    const Point2 c = marker_point(ctx.map, m.uv);
    // The dark disc is a fixed 0.6 larger and painted first, so a thin rim remains around the team
    // colour at every scale.
    p.circle_filled(c, r + 0.6f, kOutlineDark);
    p.circle_filled(c, r, tc.main);
    if (medic) p.circle_filled(c, 0.95f * ctx.s, tc.light);
  }
}

// A plain grey square with the initials of its class's label, rimmed in its team's colour.
void paint_unlisted_unit(ui::Painter& p, const MinimapUnlistedUnit& u, const MarkerContext& ctx,
                         std::vector<MarkerRegion>& out) {
  const float h = 4.4f * ctx.s;
  const Point2 c = marker_point(ctx.map, u.uv);
  // The team is tested here because team_colors answers Sapphire for anything but 2; a unit of
  // neither team would otherwise get a blue rim.
  const Rgba rim = u.team == 2 || u.team == 3 ? team_colors(u.team).main : Rgba{0xB8, 0xBC, 0xC4};
  p.rect_filled({c[0] - h - 0.8f, c[1] - h - 0.8f}, {c[0] + h + 0.8f, c[1] + h + 0.8f}, kOutlineDark, 1.5f);
  p.rect_filled({c[0] - h, c[1] - h}, {c[0] + h, c[1] + h}, Rgba{0x5C, 0x60, 0x68}, 1.2f);
  p.rect({c[0] - h, c[1] - h}, {c[0] + h, c[1] + h}, rim, 1.2f, 1.1f);
  const std::string initials = name_initials(unit_class_label(u.class_name));
  // The initials follow the square's size but never fall below 7. At s = 1, h is 4.4 and 1.1 × h
  // is 4.84, so 7 is used; the text starts to grow at about s = 1.45.
  const float size = std::max(1.1f * h, 7.0f);
  const Point2 ts = p.text_size(size, initials);
  p.text({c[0] - ts[0] / 2, c[1] - ts[1] / 2}, size, kWhite, initials);
  add_region(out, ctx.map, c, h + 1.5f, "mm_unlisted_unit", u.entity_index, unlisted_unit_hover_text(u));
}

constexpr Rgba kNeutralFill{0x5A, 0xD4, 0xB0};
constexpr Rgba kSacrificeFill{0xC7, 0x7D, 0xFF};

// A camp's creature as a disc in the camps' colour; the Sinner's Sacrifice as a violet diamond.
void paint_neutrals(ui::Painter& p, const MinimapState& state, const MarkerContext& ctx, std::vector<MarkerRegion>& out) {
  for (const MinimapNeutral& n : state.neutrals) {
    const Point2 c = marker_point(ctx.map, n.uv);
    // Set by whichever branch paints the marker, so the hover region below fits the shape really
    // drawn, with a margin of 1.5.
    float h = 0.0f;
    if (n.sinners_sacrifice) {
      h = 4.0f * ctx.s;
      shape(p, diamond(c, h), kSacrificeFill, kOutlineDark, 1.0f);
      p.circle_filled(c, 0.9f * ctx.s, kWhite);
    } else {
      h = neutral_marker_radius(n, ctx.s);
      p.circle_filled(c, h + 0.7f, kOutlineDark);
      p.circle_filled(c, h, kNeutralFill);
    }
    add_region(out, ctx.map, c, h + 1.5f, "mm_neutral", n.entity_index, neutral_hover_text(n));
  }
}

void paint_camps(ui::Painter& p, const MinimapState& state, const MarkerContext& ctx, std::vector<MarkerRegion>& out) {
  const float s = ctx.s;
  for (const MinimapCamp& camp : state.camps) {
    const Point2 c = marker_point(ctx.map, camp.uv);
    const float x = c[0], y = c[1];
    // A cleared camp is still painted, in a dimmer fill with a thinner outline, and keeps its
    // hover region so that its text can say it is cleared.
    const Rgba fill = camp.alive ? Rgba{0x5A, 0xD4, 0xB0} : ui::premul(0x4E, 0x80, 0x74, 0x78);
    const Rgba outline = camp.alive ? kOutlineDark : Rgba{0x0E, 0x10, 0x14, 0x8C};
    const float w = camp.alive ? 1.0f : 0.8f;
    // A triangle over a bar: the triangle ends at 1.1 × s below the centre and the bar begins at
    // 1.8 × s, leaving a gap between them. Both lie within the hover half size of 5.5 × s.
    shape(p, {{x, y - 3.9f * s}, {x + 3.7f * s, y + 1.1f * s}, {x - 3.7f * s, y + 1.1f * s}}, fill, outline, w);
    p.rect_filled({x - 3.6f * s, y + 1.8f * s}, {x + 3.6f * s, y + 3.3f * s}, fill, 1.0f);
    p.rect({x - 3.6f * s, y + 1.8f * s}, {x + 3.6f * s, y + 3.3f * s}, outline, 1.0f, w);
    add_region(out, ctx.map, c, 5.5f * s, "mm_camp_hover", camp.camp_index, camp_hover_text(camp));
  }
}

void paint_midboss(ui::Painter& p, const MinimapState& state, const MarkerContext& ctx, std::vector<MarkerRegion>& out) {
  const float s = ctx.s;
  const Point2 c = marker_point(ctx.map, state.midboss_uv);
  const float x = c[0], y = c[1];
  const bool live = midboss_live(state);
  const Rgba fill = live ? Rgba{0xF2, 0xC9, 0x4C} : ui::premul(0x8C, 0x80, 0x60, 0x8C);
  const Rgba outline = live ? kOutlineDark : Rgba{0x0E, 0x10, 0x14, 0x96};
  const float w = live ? 1.2f : 0.9f;
  // The two side shapes mirror each other around x. Their inner corners lie within the body's
  // outline, so the body has to be painted after them to cover the joints.
  shape(p, {{x - 2 * s, y - 1.5f * s}, {x - 8.8f * s, y - 5.2f * s}, {x - 6.6f * s, y + 1.2f * s}, {x - 2.2f * s, y + 2.2f * s}},
        fill, outline, w);
  shape(p, {{x + 2 * s, y - 1.5f * s}, {x + 8.8f * s, y - 5.2f * s}, {x + 6.6f * s, y + 1.2f * s}, {x + 2.2f * s, y + 2.2f * s}},
        fill, outline, w);
  shape(p,
        {{x, y - 5.2f * s}, {x + 3.2f * s, y - 0.5f * s}, {x + 2 * s, y + 4.5f * s}, {x - 2 * s, y + 4.5f * s},
         {x - 3.2f * s, y - 0.5f * s}},
        fill, outline, w);
  if (live) {
    p.circle_filled({x, y - 0.4f * s}, 1.4f * s, kWhite);
    // The health bar appears only on a live boss that has lost health. The test for a maximum
    // above 0 also guards the division below.
    if (state.midboss_max_hp > 0 && state.midboss_hp < state.midboss_max_hp) {
      const Point2 lo{x - 7.5f * s, y + 7 * s - 1.3f}, hi{x + 7.5f * s, y + 7 * s + 1.3f};
      p.rect_filled(lo, hi, Rgba{0x10, 0x12, 0x18}, 1.0f);
      // The cast comes before the division, which would otherwise drop the fraction if both values
      // are integers. With 3000 of 12000 health f is 0.25, so 3.75 × s of the bar's 15 × s is
      // filled.
      const float f = std::min(1.0f, static_cast<float>(state.midboss_hp) / state.midboss_max_hp);
      p.rect_filled(lo, {lo[0] + f * (hi[0] - lo[0]), hi[1]}, Rgba{0xF2, 0xC9, 0x4C}, 1.0f);
    }
  }
  // Where the next badge's centre goes. The badge lambda changes it by reference, and a count of 0
  // returns before the step, so Sapphire's badge takes the first place when Amber has none and
  // stands 9.5 × s further right otherwise.
  float bx = x + 11.5f * s;
  const auto badge = [&](uint8_t count, uint8_t team) {
    if (count == 0) return;
    const Point2 bc{bx, y - 4 * s};
    p.circle_filled(bc, 4.2f * s, team_colors(team).main);
    p.circle(bc, 4.2f * s, kOutlineDark, 1.0f);
    const std::string label = fmt::format("R{}", count);
    const float size = std::max(7 * s, 6.5f);
    const Point2 ts = p.text_size(size, label);
    p.text({bc[0] - ts[0] / 2, bc[1] - ts[1] / 2}, size, kOutlineDark, label);
    bx += 9.5f * s;
  };
  badge(state.amber_rejuvs, 2);
  badge(state.sapphire_rejuvs, 3);
  // The half size of 9 × s takes in the side shapes, which reach 8.8 × s, but only the near edge
  // of the first badge. The number can be a constant 0 because there is one such marker.
  add_region(out, ctx.map, c, 9 * s, "mm_midboss_hover", 0, midboss_hover_text(state));
}

// Team 3's shield has its point at y + h1 and any other team's at y - h1, so the teams differ in
// shape as well as colour. Leaving out the fill or passing w = 0 skips that part, which lets
// paint_objective build a shield in layers.
void paint_shield(ui::Painter& p, Point2 c, float s, uint8_t team, std::optional<Rgba> fill, Rgba outline, float w) {
  const float x = c[0], y = c[1], h1 = 1.75f * s;
  const std::vector<Point2> pts =
      team == 3 ? std::vector<Point2>{{x - h1, y - h1}, {x + h1, y - h1}, {x + h1, y + 0.2f * h1}, {x, y + h1},
                                      {x - h1, y + 0.2f * h1}}
                : std::vector<Point2>{{x, y - h1}, {x + h1, y - 0.2f * h1}, {x + h1, y + h1}, {x - h1, y + h1},
                                      {x - h1, y - 0.2f * h1}};
  if (fill) p.polygon_filled(pts, *fill);
  if (w > 0) p.path(pts, outline, w, true);
}

void paint_objective(ui::Painter& p, const MinimapObjective& o, const MarkerContext& ctx) {
  const float s = ctx.s;
  const Point2 c = marker_point(ctx.map, o.uv);
  const TeamColors& tc = team_colors(o.team);
  // The share of health left, 0 once destroyed. In the gauges below, the team's main colour stands
  // for this share and its dark colour for the rest.
  const float f = objective_fraction(o);
  const Rgba dim_fill{0x10, 0x12, 0x18, 0xAF};
  switch (o.objective_tier) {
    case 0:
      if (o.alive) {
        paint_diamond_gauge(p, c, 5.4f * s, f, tc.main, tc.dark, 1.4f);
        p.circle_filled(c, 1.3f * s, kWhite);
      } else {
        shape(p, diamond(c, 5.4f * s), Rgba{0x10, 0x12, 0x18, 0xB4}, tc.destroyed, 1.1f);
        // The arms reach 0.45 of the diamond's radius in both directions, so their ends add up to
        // 4.86 × s and stay inside its 5.4 × s edge.
        cross(p, c, 2.43f * s, 1.25f, tc.destroyed);
      }
      break;
    case 1:
      if (o.alive) {
        // A standing shield takes three passes: the whole shape in the dark colour, the remaining
        // health over it through a clip, and the outline last. The first two pass a width of 0 so
        // that no outline is painted under a later fill or cut by the clip.
        paint_shield(p, c, s, o.team, tc.dark, kOutlineDark, 0.0f);
        if (f > 0.01f) {
          const float h1 = 1.75f * s;
          // The clip leaves the lowest f of the shield's 3.5 × s height. With s = 2 and f = 0.5,
          // h1 is 3.5 and the clip starts at 3.5 - 3.5 = 0 from the centre, showing the lower
          // half. The extra 1 at the sides and bottom keeps the edges from being cut, and each
          // push needs the pop below or later markers would be clipped too.
          p.push_clip({c[0] - h1 - 1, c[1] + h1 - f * 3.5f * s}, {c[0] + h1 + 1, c[1] + h1 + 1});
          paint_shield(p, c, s, o.team, tc.main, kOutlineDark, 0.0f);
          p.pop_clip();
        }
        paint_shield(p, c, s, o.team, std::nullopt, kOutlineDark, 1.0f);
      } else {
        paint_shield(p, c, s, o.team, Rgba{0x10, 0x12, 0x18, 0xAA}, tc.destroyed, 0.9f);
        cross(p, c, 1.1375f * s, 1.25f, tc.destroyed);
      }
      break;
    case 2:
      if (o.alive) {
        paint_diamond_gauge(p, c, 8 * s, f, tc.main, tc.dark, 1.5f);
        shape(p, diamond(c, 3.3f * s), Rgba{0x14, 0x17, 0x1E}, tc.light, 1.0f);
      } else {
        shape(p, diamond(c, 8 * s), dim_fill, tc.destroyed, 1.2f);
        shape(p, diamond(c, 3.3f * s), std::nullopt, tc.destroyed, 0.9f);
        cross(p, c, 2.805f * s, 1.25f, tc.destroyed);
      }
      break;
    case 3:
      if (o.alive) {
        p.circle(c, 5.8f * s, tc.main, 1.3f);
        paint_diamond_gauge(p, c, 3.8f * s, f, tc.main, tc.dark, 1.2f);
        p.circle_filled(c, s, kWhite);
      } else {
        p.circle(c, 5.8f * s, tc.destroyed, 1.0f);
        shape(p, diamond(c, 3.8f * s), std::nullopt, tc.destroyed, 0.9f);
        cross(p, c, 2.47f * s, 1.25f, tc.destroyed);
      }
      break;
    case 4: {
      // The start angle differs by half a turn, so the two teams' half rings cover opposite sides
      // of their centre.
      const float a0 = o.team == 3 ? kPi : 0.0f;
      if (o.alive) {
        paint_ring_sector(p, c, 7.2f * s, 13.5f * s, a0, a0 + kPi, tc.dark, false, {});
        // Health sweeps from the start angle: f = 0.25 covers 45 of the 180 degrees. At 1 percent
        // or less the sweep is left out and only the dark sector shows.
        if (f > 0.01f) paint_ring_sector(p, c, 7.2f * s, 13.5f * s, a0, a0 + f * kPi, tc.main, false, {});
        // The outline comes in its own pass with a transparent fill, over both sectors, so the
        // health sweep can't cover it.
        paint_ring_sector(p, c, 7.2f * s, 13.5f * s, a0, a0 + kPi, Rgba{0, 0, 0, 0}, true, {kOutlineDark, 1.4f});
        // The gold core follows the same phase test that adds "[Weakened]" in
        // objective_hover_text; the two must change together.
        if (o.phase != 0) {
          p.circle_filled(c, 3.6f * s, ui::kGold);
          p.circle(c, 3.6f * s, tc.main, 1.4f);
        }
      } else {
        paint_ring_sector(p, c, 7.2f * s, 13.5f * s, a0, a0 + kPi, dim_fill, true, {tc.destroyed, 1.2f});
        cross(p, c, 4.5f * s, 1.25f, tc.destroyed);
      }
      break;
    }
    default:
      break;
  }
}

// Hover half sizes before scaling, indexed by objective tier, each at least as large as the shape
// paint_objective draws: 7.0 for the 5.4 diamond, 13.5 for the ring's outer radius. A new tier
// needs an entry here, a case there and a label in objective_hover_text. Outside the table the
// answer is 0, which hover_rect turns into no region.
float objective_half_size(uint8_t kind) {
  static constexpr float kHalf[] = {7.0f, 1.9f, 9.5f, 7.0f, 13.5f};
  return kind < 5 ? kHalf[kind] : 0.0f;
}

void paint_hero(ui::Painter& p, const MinimapHero& hero, const MarkerContext& ctx, std::vector<MarkerRegion>& out) {
  const float r = hero_marker_radius(ctx.s, ctx.expanded);
  const Point2 c = hero_marker_centre(ctx.map, hero.pos_uv, r);
  const TeamColors& tc = team_colors(hero.team);
  // Following wins over selection, so a hero who is both gets the gold ring alone.
  if (hero.slot == ctx.followed_slot) p.circle(c, r + 2.8f, ui::kGold, 1.9f);
  else if (hero.slot == ctx.selected_slot) p.circle(c, r + 2.5f, ui::kGreen, 1.6f);
  p.circle_filled(c, r, Rgba{0x10, 0x13, 0x19});
  const std::string name = replay_hero_name(hero.hero_id, ctx.hero_names ? *ctx.hero_names : kNoHeroes, ctx.catalog);
  const platform::TextureHandle* tex = nullptr;
  if (ctx.textures) {
    // The minimap's own picture is tried first, then the general one. An entry that is present but
    // not valid is passed over like a missing one, and if neither works the initials are drawn.
    for (const std::string& key : {fmt::format("hero_mm_{}", hero.hero_id), fmt::format("hero_{}", hero.hero_id)}) {
      const auto it = ctx.textures->find(key);
      if (it != ctx.textures->end() && it->second.valid()) {
        tex = &it->second;
        break;
      }
    }
  }
  if (tex) {
    Point2 half{0.5f, 0.5f};
    // Cuts a centred square from the picture so that it isn't stretched in the disc. For 128 × 64
    // the side is 64 and half is {0.25, 0.5}, so u runs from 0.25 to 0.75 and v over the full
    // height. A picture without a known size is used whole.
    if (tex->width > 0 && tex->height > 0) {
      const float side = static_cast<float>(std::min(tex->width, tex->height));
      half = {0.5f * side / tex->width, 0.5f * side / tex->height};
    }
    std::vector<Point2> pts{c}, uvs{{0.5f, 0.5f}};
    std::vector<uint16_t> idx;
    // Runs to 24 inclusive, so the last rim point repeats the first and the circle closes without
    // wrapping an index. With the centre at index 0 that makes 26 points.
    for (int k = 0; k <= 24; ++k) {
      const float a = static_cast<float>(k) / 24.0f * 2.0f * kPi;
      pts.push_back({c[0] + r * std::cos(a), c[1] + r * std::sin(a)});
      uvs.push_back({0.5f + std::cos(a) * half[0], 0.5f + std::sin(a) * half[1]});
    }
    // Each triangle joins the centre to two neighbouring rim points. The last one, k = 23, uses 0,
    // 24 and 25, the highest index there is.
    for (uint16_t k = 0; k < 24; ++k) idx.insert(idx.end(), {0, static_cast<uint16_t>(k + 1), static_cast<uint16_t>(k + 2)});
    p.textured_triangles(tex->id, pts, uvs, idx, hero.alive ? kWhite : Rgba{0x6E, 0x6E, 0x76, 0xAF});
  } else {
    p.circle_filled(c, r, hero.alive ? Rgba{tc.main.r, tc.main.g, tc.main.b, 65} : Rgba{0x1C, 0x1E, 0x24});
    const std::string initials = name_initials(name);
    const float size = std::max(0.9f * r, 8.0f);
    const Point2 ts = p.text_size(size, initials);
    p.text({c[0] - ts[0] / 2, c[1] - ts[1] / 2}, size, hero.alive ? kWhite : Rgba{0x91, 0x91, 0x91}, initials);
  }
  p.circle(c, r + 0.9f, kOutlineDark, 1.0f);
  p.circle(c, r + 0.2f, hero.alive ? tc.main : Rgba{tc.main.r, tc.main.g, tc.main.b, 110}, 1.8f);
  // Comes after the picture and both rims, so the cross stays visible on a dead hero.
  if (!hero.alive) cross(p, c, 0.45f * r, 1.6f, ui::kRedText);
  // The name shown when there is no player list or no entry has the hero's slot; the first entry
  // that matches is taken.
  std::string player = "Player";
  if (ctx.players)
    for (const ReplayPlayer& pl : *ctx.players)
      if (pl.slot == hero.slot) {
        player = pl.name;
        break;
      }
  // The one caller that passes a slot. The half size r + 2 matches the inset in
  // hero_marker_centre, so a hero at the map's edge normally keeps a whole region.
  add_region(out, ctx.map, c, r + 2, "mm_player_portrait", hero.slot, hero_hover_text(name, player, hero), hero.slot);
}

}  // namespace

const TeamColors& team_colors(uint8_t team) {
  static const TeamColors amber{{0xE8, 0xAA, 0x38}, {0xFF, 0xCE, 0x5C}, {0x4A, 0x37, 0x18},
                                ui::premul(0x6E, 0x58, 0x30, 0x91), "Amber"};
  static const TeamColors sapphire{{0x5B, 0x86, 0xF2}, {0x88, 0xB0, 0xFF}, {0x1C, 0x2A, 0x4D},
                                   ui::premul(0x44, 0x58, 0x84, 0x91), "Sapphire"};
  return team == 2 ? amber : sapphire;
}

std::string camp_hover_text(const MinimapCamp& camp) {
  return fmt::format("Neutral Camp #{} — {}", camp.camp_index + 1, camp.alive ? "Spawned" : "Cleared");
}

std::string neutral_hover_text(const MinimapNeutral& n) {
  return fmt::format("{} — {}/{} HP", n.sinners_sacrifice ? "Sinner's Sacrifice" : "Neutral Creature", n.hp, n.max_hp);
}

float neutral_marker_radius(const MinimapNeutral& n, float s) {
  return (n.max_hp <= 300 ? 1.9f : n.max_hp <= 1000 ? 2.4f : 3.0f) * s;
}

bool midboss_live(const MinimapState& state) { return state.midboss_present && state.midboss_spawned; }

// The state comes from the live test and the kills are added separately, so a boss that is back
// after a kill reads as alive with "Kills: 1". With no live boss, 2 kills and one Amber rejuv the
// text is "Mid Boss — Defeated | Kills: 2 | Rejuv A:1 S:0".
std::string midboss_hover_text(const MinimapState& state) {
  std::string text;
  if (midboss_live(state))
    text = state.midboss_max_hp > 0 ? fmt::format("Mid Boss — Alive ({}/{} HP)", state.midboss_hp, state.midboss_max_hp)
                                    : "Mid Boss — Alive";
  else
    text = state.midboss_kills > 0 ? "Mid Boss — Defeated" : "Mid Boss — Not Spawned";
  if (state.midboss_kills > 0) text += fmt::format(" | Kills: {}", state.midboss_kills);
  if (state.amber_rejuvs > 0 || state.sapphire_rejuvs > 0)
    text += fmt::format(" | Rejuv A:{} S:{}", state.amber_rejuvs, state.sapphire_rejuvs);
  return text;
}

float objective_fraction(const MinimapObjective& o) {
  if (!o.alive) return 0.0f;
  // Health above the maximum is capped at 1, so gauges and sweeps can't run past their shape.
  return o.max_hp > 0 ? std::min(1.0f, static_cast<float>(o.hp) / o.max_hp) : 1.0f;
}

std::string unlisted_unit_hover_text(const MinimapUnlistedUnit& u) {
  const char* team = u.team == 2 ? "Amber" : u.team == 3 ? "Sapphire" : "Neutral";
  return fmt::format("{} ({})\n{} \u00b7 {}/{} HP\nA unit Veltrane Vada does not know: a plain marker here, a plain "
                     "figure in 3D",
                     unit_class_label(u.class_name), u.class_name.empty() ? "no class name" : u.class_name, team, u.hp,
                     u.max_hp);
}

std::string objective_hover_text(const MinimapObjective& o) {
  static constexpr const char* kLabels[] = {"Lane Guardian", "Base Guardian", "Walker", "Shrine", "Patron"};
  // Must come before kLabels is indexed, since the table ends at 4.
  if (o.objective_tier > 4) return {};
  std::string status = "Destroyed";
  if (o.alive) {
    status = fmt::format("Alive ({}/{} HP)", o.hp, o.max_hp);
    if (o.objective_tier == 4 && o.phase != 0) status += " [Weakened]";
  }
  return fmt::format("{} {} (Lane {}) — {}", team_colors(o.team).name, kLabels[o.objective_tier], o.lane, status);
}

// Later indexes are painted over earlier ones. With slot 1 alive, 2 dead, 3 followed and 4
// selected, the order is 2, 1, 4, 3. Priority is compared before life, so a followed hero stays on
// top even when dead.
std::vector<size_t> hero_draw_order(const std::vector<MinimapHero>& heroes, uint8_t followed_slot, uint8_t selected_slot) {
  std::vector<size_t> order(heroes.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  const auto key = [&](size_t i) {
    const MinimapHero& h = heroes[i];
    const int priority = h.slot == followed_slot ? 2 : h.slot == selected_slot ? 1 : 0;
    return std::tuple(priority, h.alive ? 1 : 0, h.slot);
  };
  // Tuples compare from left to right, and heroes with equal keys keep their input order, so
  // overlapping markers don't swap places between calls with the same input.
  std::ranges::stable_sort(order, [&](size_t a, size_t b) { return key(a) < key(b); });
  return order;
}

float hero_marker_radius(float s, bool expanded) {
  // The scale is clamped so that portraits stay readable on a small map and don't crowd a large
  // one: from 8.97 to 12.88 when expanded, with 11.5 at s = 1.45, and from 6.9 to 9.66 otherwise.
  return expanded ? 11.5f * std::min(1.12f, std::max(0.78f, s / 1.45f)) : 9.2f * std::min(1.05f, std::max(0.75f, s));
}

ui::Point2 hero_marker_centre(const ScreenRect& map, MinimapUv uv, float r) {
  const Point2 p = marker_point(map, uv);
  // The cap at 0.4 of the width keeps the inset below half of a very small map. With width 20 and
  // r = 11.5 the inset is 8 rather than 13.5, which leaves x from 8 to 12.
  const float e = std::min(r + 2.0f, 0.4f * map.width());
  // The inset from the width serves both axes. Should a map be too low for it, the outer max
  // decides and the result is lo + e.
  const auto keep = [e](float v, float lo, float hi) { return std::max(lo + e, std::min(v, hi - e)); };
  return {keep(p[0], map.min_x, map.max_x), keep(p[1], map.min_y, map.max_y)};
}

std::string hero_hover_text(const std::string& hero_name, const std::string& player_name, const MinimapHero& hero) {
  const std::string status = hero.alive ? fmt::format("{}/{} HP", hero.hp, hero.max_hp) : "DEAD";
  return fmt::format("{} ({})\n{} · {}\nClick to follow & inspect", hero_name, player_name, team_colors(hero.team).name,
                     status);
}

std::vector<MarkerRegion> paint_minimap_markers(ui::Painter& painter, const MinimapState& state, const MarkerContext& ctx) {
  std::vector<MarkerRegion> out;
  if (ctx.show_troopers) paint_troopers(painter, state, ctx);
  paint_neutrals(painter, state, ctx, out);
  paint_camps(painter, state, ctx, out);
  if (state.midboss_placed || ctx.midboss_pit_at_centre) paint_midboss(painter, state, ctx, out);
  if (ctx.show_objectives)
    for (size_t i = 0; i < state.objectives.size(); ++i) {
      const MinimapObjective& o = state.objectives[i];
      // Skipped before painting because such a tier has no shape, size or text. The loop index
      // still counts it, so the "mm_obj_" ids follow positions in state.objectives.
      if (o.objective_tier > 4) continue;
      paint_objective(painter, o, ctx);
      add_region(out, ctx.map, marker_point(ctx.map, o.uv), objective_half_size(o.objective_tier) * ctx.s,
                 fmt::format("mm_obj_{}", i), o.entity_index, objective_hover_text(o));
    }
  for (const MinimapUnlistedUnit& u : state.unlisted_units) paint_unlisted_unit(painter, u, ctx, out);
  // Heroes come last so that no other marker hides a portrait.
  for (size_t i : hero_draw_order(state.heroes, ctx.followed_slot, ctx.selected_slot))
    paint_hero(painter, state.heroes[i], ctx, out);
  return out;
}

}  // namespace vv
