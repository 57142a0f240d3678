// Damage source names and colours, and the pillar chart.
#include "src/ui/replays/hud/damage_pillars.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>

#include "src/core/text.h"
#include "src/ui/components/widget_math.h"

#include "src/ui/replays/hud/hud_text.h"

namespace vv::ui::hud {

// Gives damage sources their names, colours and icon keys, and uses them to lay out and paint a
// player's column. Layout is kept apart from painting: player_column_layout and pillar_layout only
// compute rectangles and texts, which breakdown_player_column and damage_source_pillars then draw
// and make hoverable. Source id 0 means there is no specific ability or item, so the damage kind
// alone decides the label and colour. Block heights are shares of the player's own total, while
// the whole pillar's length is measured against a scale shared by the caller's columns.
std::string_view damage_kind_name(uint8_t kind) {
  switch (kind) {
    case 1: return "Gun Damage";
    case 2:
    case 7: return "Spirit Damage";
    case 3: return "Melee";
    case 11: return "Gun Headshots";
    case kDamageTypeBeforeRecording: return "Before the recording";
    default: return "Other Damage";
  }
}

// Kinds 2 and 7 share a case here as they do in the name and glyph switches; a new kind needs an
// entry in each of the three or it falls to the default.
Rgba damage_kind_color(uint8_t kind) {
  switch (kind) {
    case 1: return {0xC4, 0x83, 0x1D};
    case 2:
    case 7: return {0x7B, 0x46, 0xB8};
    case 3: return {0x4B, 0x9A, 0x6E};
    case 11: return {0xE0, 0x5C, 0x3E};
    case kDamageTypeBeforeRecording: return {0x44, 0x4A, 0x56};
    default: return {0x70, 0x78, 0x86};
  }
}

// Kind 11 has a name and colour of its own but no letter, so it gets the bullet like any unlisted
// kind.
std::string_view damage_kind_glyph(uint8_t kind) {
  switch (kind) {
    case 1: return "G";
    case 2:
    case 7: return "S";
    case 3: return "M";
    case kDamageTypeBeforeRecording: return "\u2026";
    default: return "\u2022";
  }
}

// The given hero's abilities are searched before the whole catalog, so that hero's name for the id
// wins if several heroes list it. The icon key's prefix records whether the id was found as an
// ability or as an item.
DamageSourceLabel damage_source_label(uint32_t sid, uint8_t kind, uint32_t hero_id,
                                      const std::map<uint32_t, ItemAsset>& items, const BuildsCatalog* catalog) {
  if (sid == 0) return {std::string(damage_kind_name(kind)), std::nullopt};
  const std::string ability_key = fmt::format("ability_{}", sid);
  if (const HeroCatalogEntry* h = catalog_hero(catalog, hero_id))
    for (const HeroAbility& a : h->abilities)
      if (a.id == sid) return {a.name, ability_key};
  if (catalog)
    for (const HeroCatalogEntry& h : catalog->heroes)
      for (const HeroAbility& a : h.abilities)
        if (a.id == sid) return {a.name, ability_key};
  if (const ShopItem* item = catalog_item(catalog, sid)) return {item->name, fmt::format("item_{}", sid)};
  if (const auto it = items.find(sid); it != items.end()) return {it->second.name, fmt::format("item_{}", sid)};
  // Reached when no table knows the id. Id 42 with kind 2 becomes "Ability #42" with key
  // "ability_42"; kinds 1, 3 and 11 get a plain name and no key.
  switch (kind) {
    case 1: return {"Gun Damage", std::nullopt};
    case 3: return {"Melee", std::nullopt};
    case 11: return {"Gun Headshots", std::nullopt};
    default: return {fmt::format("Ability #{}", sid), ability_key};
  }
}

Rgba damage_source_color(uint32_t sid, uint8_t kind) {
  if (sid == 0) return damage_kind_color(kind);
  // Unsigned multiplication wraps, which is well defined, so the same pair gives the same colour
  // everywhere. Hue, value and saturation read separate bits of the hash. Value stays within 0.60
  // to 0.74 and saturation within 0.58 to 0.74, which keeps blocks from turning very dark, pale or
  // grey.
  const uint32_t hv = (sid * 0x9E3779B1u) ^ (static_cast<uint32_t>(kind) * 0x85EBCA77u);
  const double hue = static_cast<double>((hv >> 16) % 360);
  const double val = 0.6 + 0.14 * static_cast<double>(hv & 7) / 7.0;
  const double sat = 0.58 + 0.16 * static_cast<double>((hv >> 8) & 15) / 15.0;
  const double c = val * sat;
  // Standard HSV to RGB conversion. With hue 90, value 0.6 and saturation 0.58, c = 0.348, x =
  // 0.174 and m = 0.252, which gives the channels 109, 153 and 64.
  const double x = c * (1.0 - std::fabs(std::fmod(hue / 60.0, 2.0) - 1.0));
  const double m = val - c;
  double r = 0, g = 0, b = 0;
  if (hue < 60) r = c, g = x;
  else if (hue < 120) r = x, g = c;
  else if (hue < 180) g = c, b = x;
  else if (hue < 240) g = x, b = c;
  else if (hue < 300) r = x, b = c;
  else r = c, b = x;
  const auto channel = [m](double v) {
    return static_cast<uint8_t>(std::clamp(std::round((v + m) * 255.0), 0.0, 255.0));
  };
  return {channel(r), channel(g), channel(b), 255};
}

// The label's key goes first so that it is preferred, and the two others cover an id whose kind
// was not recognised. Id 42 labelled "ability_42" gives ability_42, item_42, ability_42; the
// repeat only costs a lookup. Source 0 gives an empty list.
std::vector<std::string> source_icon_keys(const DamageSourceLabel& label, uint32_t sid) {
  std::vector<std::string> keys;
  if (label.icon_key) keys.push_back(*label.icon_key);
  if (sid != 0) {
    keys.push_back(fmt::format("item_{}", sid));
    keys.push_back(fmt::format("ability_{}", sid));
  }
  return keys;
}

PillarLayout pillar_layout(const ScreenRect& r, const std::vector<DamageSourceRow>& sources, uint32_t O, uint32_t S,
                           uint32_t hero_id, const std::map<uint32_t, ItemAsset>& items, const BuildsCatalog* catalog,
                           const TextureStore& textures) {
  PillarLayout out;
  out.background = r;
  const float top = r.min_y, bottom = r.max_y, left = r.min_x, right = r.max_x;
  const float h = bottom - top, wd = right - left;
  // Returns the background alone when there is nothing to divide. O must not be 0 because the
  // shares below divide by it, and the negated test also catches a NaN height.
  if (sources.empty() || O == 0 || !(h >= 4)) return out;
  const float s = wd >= 72 ? 16.0f : 13.0f;
  const float number_size = wd >= 74 ? 10.0f : 8.5f;
  const float name_size = wd >= 74 ? 8.5f : 7.5f;
  // Allows about 5.2 points per character: a width of 70 gives floor(62 / 5.2) = 11 characters.
  const auto name_chars = static_cast<size_t>(std::clamp(std::floor((wd - 8) / 5.2f), 4.0f, 16.0f));
  // Taking the larger of S and O keeps the ratio at 1 or below even if the scale is smaller than
  // the player's total. O = 5000 against S = 20000 in a height of 400 gives a pillar of 100.
  const float P = std::min(h, std::max(static_cast<float>(static_cast<double>(O) / std::max(S, O)) * h, 4.0f));
  const float E = top + P;
  float y = top;
  const size_t n = sources.size();
  for (size_t i = 0; i < n; ++i) {
    const DamageSourceRow& src = sources[i];
    const float remaining = std::max(E - y, 0.0f);
    // Small blocks are raised to 2 points, so they can use up the room early; the sources after
    // that get no block. With the list sorted by damage, these are the smallest ones.
    if (remaining < 0.8f) break;
    if (src.damage == 0) continue;
    // The last source takes whatever is left, so rounding leaves no gap at the pillar's end. The
    // others get their share: 3000 of 5000 in a pillar of 100 is 60 high, while 50 of 5000 would
    // be 1 and is raised to 2.
    const float H = i + 1 == n ? std::min(std::max(E - y, 2.0f), bottom - y)
                               : std::min(std::max(P * static_cast<float>(static_cast<double>(src.damage) / O), 2.0f), remaining);
    if (H <= 0.5f) continue;
    const float b = std::min(y + H, bottom);
    PillarBlock blk;
    blk.rect = {left, y, right, b};
    // The position in sources, not in blocks; the two differ once a source without damage has been
    // skipped.
    blk.index = i;
    blk.source_id = src.ability_id;
    blk.kind = src.damage_type;
    blk.color = damage_source_color(src.ability_id, src.damage_type);
    const DamageSourceLabel label = damage_source_label(src.ability_id, src.damage_type, hero_id, items, catalog);
    const double share = static_cast<double>(src.damage) / O * 100.0;
    blk.hover = fmt::format("{}\n{} damage ({:.1f}% \u00b7 {} hits)", label.name, format_thousands(src.damage), share, src.hits);
    blk.edge_lines = b - y >= 3;
    blk.clip = shrink(blk.rect, 1.0f);
    const auto texture = first_texture(textures, source_icon_keys(label, src.ability_id));
    const float ym = (y + b) / 2, bh = b - y;
    const std::string damage = format_thousands(src.damage);
    // Texts are chosen by the room in the block: icon, damage and name first, with the percentage
    // added from 48 high. Smaller blocks keep the damage and perhaps an icon, then the damage
    // alone, then nothing. The hover text is set in every case.
    if (wd >= 48 && bh >= 36) {
      blk.icon = ScreenRect{left + 3, y + 3, left + 3 + s, y + 3 + s};
      blk.icon_texture = texture;
      blk.icon_placeholder = !texture;
      blk.texts.push_back({{right - 4, y + 3 + s / 2}, kRightCentre, number_size, kWhite, damage, TextFont::Mono});
      blk.texts.push_back({{left + 4, y + s + 5}, kLeftTop, name_size, {0xF8, 0xFA, 0xFC, 235},
                           clip_with_ellipsis(ascii_upper(label.name), name_chars)});
      if (bh >= 48)
        blk.texts.push_back({{left + 4, y + s + 16}, kLeftTop, 7.5f, {0xE6, 0xEC, 0xF5, 195}, fmt::format("{:.0f}%", share),
                             TextFont::Mono});
    } else if (wd >= 42 && bh >= 16) {
      // No placeholder at this size: without a texture the icon stays unset and only the number is
      // drawn.
      if (texture) {
        blk.icon = ScreenRect{left + 3, ym - 5.5f, left + 14, ym + 5.5f};
        blk.icon_texture = texture;
      }
      blk.texts.push_back({{right - 3, ym}, kRightCentre, 8.5f, kWhite, damage, TextFont::Mono});
    } else if (wd >= 44 && bh >= 10.5f) {
      blk.texts.push_back({{right - 3, ym}, kRightCentre, 7.5f, {255, 255, 255, 225}, damage, TextFont::Mono});
    }
    out.blocks.push_back(std::move(blk));
    y = b;
  }
  return out;
}

void paint_pillars(Painter& painter, const PillarLayout& l) {
  painter.rect_filled(rect_min(l.background), rect_max(l.background), {0x12, 0x14, 0x1A, 175}, 3.0f);
  for (const PillarBlock& b : l.blocks) {
    painter.rect_filled(rect_min(b.rect), rect_max(b.rect), b.color, 0.0f);
    // A light line inside the top edge and a dark one inside the bottom separate stacked blocks.
    // The half-point offset keeps each line within its own block.
    if (b.edge_lines) {
      painter.line({b.rect.min_x, b.rect.min_y + 0.5f}, {b.rect.max_x, b.rect.min_y + 0.5f}, {255, 255, 255, 42}, 1.0f);
      painter.line({b.rect.min_x, b.rect.max_y - 0.5f}, {b.rect.max_x, b.rect.max_y - 0.5f}, {0x08, 0x0A, 0x0E, 175}, 1.0f);
    }
    // Keeps long names and numbers from running into neighbouring blocks. Each push needs its pop
    // before the next block, or the clips would pile up.
    painter.push_clip(rect_min(b.clip), rect_max(b.clip));
    if (b.icon && b.icon_texture) paint_texture(painter, *b.icon_texture, *b.icon, kWhite);
    else if (b.icon && b.icon_placeholder) painter.rect_filled(rect_min(*b.icon), rect_max(*b.icon), {0x0C, 0x0E, 0x12, 170}, 2.0f);
    for (const HudText& t : b.texts) paint_text(painter, t);
    painter.pop_clip();
  }
}

void damage_source_pillars(const ScreenRect& r, const std::vector<DamageSourceRow>& sources, uint32_t O, uint32_t S,
                           uint32_t hero_id, const std::map<uint32_t, ItemAsset>& items, const BuildsCatalog* catalog,
                           const TextureStore& textures, std::string_view salt) {
  const PillarLayout l = pillar_layout(r, sources, O, S, hero_id, items, catalog, textures);
  ImGuiPainter painter = window_painter();
  paint_pillars(painter, l);
  for (const PillarBlock& b : l.blocks) {
    // The key must be unique within the current ImGui ID scope. Salt and index tell the blocks of
    // one chart apart, while telling players apart is left to the IDs the caller has pushed.
    const std::string key = fmt::format("{}_{}_{}_{}", salt, b.index, b.source_id, b.kind);
    if (hover_region(b.rect, ImGui::GetID(key.c_str()))) hover_text(b.hover);
  }
}

PlayerColumnLayout player_column_layout(Point2 o, float cw, float ch, float ph, const BoardPlayer& player, uint32_t total,
                                        Rgba team_color, const std::map<uint32_t, HeroAsset>& hero_names,
                                        const BuildsCatalog* catalog) {
  PlayerColumnLayout l;
  l.team_color = team_color;
  // The 44 covers the three fixed strips (15 + 2.5 + 18) and four gaps of 2, which make 43.5. With
  // ch = 500 and ph = 48 the pillars get 408 and the column ends at 499.5. The minimum of 24 takes
  // priority over ch in a very short column.
  const float ph2 = std::max(ch - (ph + 44), 24.0f);
  float y = o[1];
  // Each call moves y down, so the calls below must stay in top-to-bottom order.
  const auto next = [&](float h) {
    const ScreenRect r{o[0], y, o[0] + cw, y + h};
    y += h + 2;
    return r;
  };
  l.portrait = next(ph);
  l.name_plate = next(15);
  l.stripe = next(2.5f);
  l.total = next(18);
  l.pillars = next(ph2);
  const std::string hero = replay_hero_name(player.hero_id, hero_names, catalog);
  l.portrait_hover = fmt::format("{} ({})\nHero Damage: {}", player.name, hero, format_thousands(total));
  l.portrait_keys = {fmt::format("hero_vert_{}", player.hero_id), fmt::format("hero_{}", player.hero_id)};
  const auto centre = [](const ScreenRect& r) { return Point2{(r.min_x + r.max_x) / 2, (r.min_y + r.max_y) / 2}; };
  l.initials = {centre(l.portrait), kCentre, 11.0f, kPaleText, name_initials(hero)};
  const auto chars = static_cast<size_t>(std::clamp(std::floor((cw - 4) / 5.2f), 4.0f, 14.0f));
  l.name = {centre(l.name_plate), kCentre, cw >= 64 ? 9.0f : 7.5f, kWhite, clip_with_ellipsis(ascii_upper(player.name), chars)};
  l.total_text = {centre(l.total), kCentre, cw >= 66 ? 13.0f : 10.5f, kWhite, format_thousands(total), TextFont::Mono};
  return l;
}

void breakdown_player_column(float cw, float ch, float ph, const BoardPlayer& player,
                             const std::vector<DamageSourceRow>& sources, uint32_t total, Rgba team_color,
                             uint32_t scale_total, std::string_view salt, int salt_index,
                             const std::map<uint32_t, HeroAsset>& hero_names, const std::map<uint32_t, ItemAsset>& items,
                             const BuildsCatalog* catalog, const TextureStore& textures) {
  // The origin is read before the Dummy moves the cursor. The Dummy reserves the whole column for
  // ImGui's layout, which lets the caller put the next column beside it with SameLine, while the
  // drawing itself uses absolute positions.
  const ImVec2 o = ImGui::GetCursorScreenPos();
  const PlayerColumnLayout l = player_column_layout({o.x, o.y}, cw, ch, ph, player, total, team_color, hero_names, catalog);
  ImGui::BeginGroup();
  ImGui::Dummy(ImVec2(cw, l.pillars.max_y - o.y));
  ImGui::EndGroup();
  ImGuiPainter painter = window_painter();
  painter.rect_filled(rect_min(l.portrait), rect_max(l.portrait), premul(0x0A, 0x0C, 0x0F, 0xD2), 3.0f);
  // The tall portrait is tried before the ordinary hero image, and the initials are drawn only
  // when neither has a texture.
  if (const auto tex = first_texture(textures, l.portrait_keys)) paint_texture(painter, *tex, l.portrait, kWhite);
  else paint_text(painter, l.initials);
  painter.rect_filled(rect_min(l.name_plate), rect_max(l.name_plate), {0x1E, 0x22, 0x2C, 230}, 2.0f);
  paint_text(painter, l.name);
  painter.rect_filled(rect_min(l.stripe), rect_max(l.stripe), team_color, 0.0f);
  paint_text(painter, l.total_text);
  // Salt and index together keep the hover IDs of different players apart, since "portrait" is the
  // same string in every column. The copy into a std::string is needed because a string_view need
  // not end in a null character. Both IDs must be popped before returning.
  ImGui::PushID(std::string(salt).c_str());
  ImGui::PushID(salt_index);
  if (hover_region(l.portrait, ImGui::GetID("portrait"))) hover_text(l.portrait_hover);
  damage_source_pillars(l.pillars, sources, total, scale_total, player.hero_id, items, catalog, textures, salt);
  ImGui::PopID();
  ImGui::PopID();
}

}  // namespace vv::ui::hud
