/*
 * Generates hero and weapon definitions as KV3 text, either a small fixed set or a large padded
 * one. The text comes from Kv3Writer, which tracks the nesting depth while calls are chained and
 * is ended by finish. Weapon names in the hero text are the keys of blocks in the ability text, so
 * the two must be changed together.
 */
#include "tests/support/info_tool/info_fixture.h"

#include <fmt/format.h>

#include <fstream>

#include "src/info/hero_info_data.h"

namespace vv::testkit {
namespace fs = std::filesystem;

// The root brace is written at once, which is why the depth starts at 1 and not 0.
Kv3Writer::Kv3Writer(std::string_view eol) : eol_(eol) { out_ = "{" + eol_; }

void Kv3Writer::line(std::string_view s) {
  out_.append(static_cast<size_t>(depth_), '\t');
  out_ += s;
  out_ += eol_;
}

Kv3Writer& Kv3Writer::open(std::string_view key) {
  line(fmt::format("{} =", key));
  line("{");
  ++depth_;
  return *this;
}

// The depth drops first, so that the closing brace lines up with the opening one. Each call must
// pair with an open; the root is left to finish.
Kv3Writer& Kv3Writer::close() {
  --depth_;
  line("}");
  return *this;
}

Kv3Writer& Kv3Writer::value(std::string_view key, std::string_view raw) {
  line(fmt::format("{} = {}", key, raw));
  return *this;
}

// A backslash goes before each quote and backslash: a"b is written as "a\"b".
Kv3Writer& Kv3Writer::text(std::string_view key, std::string_view text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return value(key, quoted);
}

Kv3Writer& Kv3Writer::number(std::string_view key, double v) { return value(key, fmt::format("{}", v)); }

// Depth 1 means that only the root is still open. The buffer is moved out and no new root brace is
// written, so a writer serves for one text.
std::string Kv3Writer::finish() {
  while (depth_ > 1) close();
  std::string out = std::move(out_);
  out += "}" + eol_;
  out_.clear();
  return out;
}

namespace {

void hero_base(Kv3Writer& w, const std::vector<int>& levels) {
  // The quotes and braces inside this string make sure that a scanner which counts braces has to
  // skip strings.
  w.open("hero_base").text("m_strDescription", "The template \"{every hero}\"");
  w.open("m_mapLevelInfo");
  for (int level : levels) {
    // Gold grows by 100 per level, so level 4 needs 300. Levels 1 and 3 give an unlock and the
    // others a point.
    w.open(fmt::format("\"{}\"", level)).number("m_unRequiredGold", 100.0 * (level - 1));
    w.value("m_bUseStandardUpgrade", level > 1 ? "true" : "false");
    if (level == 1 || level == 3) w.number("EAbilityUnlocks", 1);
    else w.number("EAbilityPoints", 1);
    w.close();
  }
  w.close().close();
}

}  // namespace

std::string fixture_heroes_vdata() {
  Kv3Writer w;
  hero_base(w, {1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12});
  w.open("hero_atlas").text("ESlot_Weapon_Primary", "citadel_weapon_atlas");
  w.open("m_mapStartingStats").number("EMaxHealth", 820).number("ECritDamageReceivedScale", 0.8).close();
  w.open("m_mapStandardLevelUpUpgrades").number("MODIFIER_VALUE_BASE_BULLET_DAMAGE_FROM_LEVEL", 0.12).close();
  w.close();
  w.open("hero_zed").text("ESlot_Weapon_Primary", "w_zed").text("ESlot_Weapon_Secondary", "w_zed_alt");
  w.open("m_mapStartingStats").number("EMaxHealth", 700).number("EStamina", 2).close();
  w.open("m_mapScalingStats").open("EBulletDamage").text("eScalingStat", "ETechPower").number("flScale", 0.2);
  w.close().close().close();
  w.open("hero_abe").text("ESlot_Weapon_Primary", "w_abe").close();
  w.open("hero_nub").text("ESlot_Weapon_Primary", "w_nub").close();
  return w.finish();
}

std::string fixture_abilities_vdata() {
  Kv3Writer w;
  w.open("citadel_weapon_atlas").text("m_strName", "Shotgun {spread}");
  w.number("m_flBulletDamage", 4).number("m_iBullets", 9).number("m_flCycleTime", 0.63).number("m_iClipSize", 9);
  w.value("m_bReloadSingleBullets", "true").number("m_reloadDuration", 0.35).close();
  w.open("w_zed").number("m_flBulletDamage", 12).number("m_iBurstShotCount", 3).number("m_flIntraBurstCycleTime", 0.1);
  w.number("m_flCycleTime", 0.5).number("m_flBulletSpeed", 20000).close();
  w.open("w_zed_alt").number("m_flBulletDamage", 40).number("m_flCycleTime", 1.2).number("m_iClipSize", 4).close();
  w.open("w_abe").number("m_flBulletDamage", 20).close();
  return w.finish();
}

void write_info_fixture(const fs::path& out_dir) {
  const fs::path scripts = out_dir / "scripts";
  fs::create_directories(scripts);
  // Binary mode keeps the CRLF line ends as written on every platform.
  std::ofstream(scripts / "heroes.vdata", std::ios::binary) << fixture_heroes_vdata();
  std::ofstream(scripts / "abilities.vdata", std::ios::binary) << fixture_abilities_vdata();
}

// The hero count must be at least 1, because the weapon padding is divided by it.
GeneratedDefinitions generated_definitions(size_t hero_count, size_t heroes_bytes, size_t abilities_bytes) {
  GeneratedDefinitions out;
  std::vector<std::string> classes;
  // Alternate rows are skipped, and a class is compared only with the last one taken, so repeats
  // are dropped when they stand next to each other.
  for (const BuiltinHeroInfoRow& r : BUILTIN_HERO_INFO)
    if (!r.is_alt && classes.size() < hero_count && (classes.empty() || classes.back() != r.class_name))
      classes.emplace_back(r.class_name);
  // Runs only when the built-in classes are too few. Generated ids count up from 1000, and only
  // these heroes enter the catalog.
  for (uint32_t i = 0; classes.size() < hero_count; ++i) {
    classes.push_back(fmt::format("hero_gen_{}", i));
    HeroAsset h;
    h.id = 1000 + i;
    h.name = fmt::format("Generated {}", i);
    h.class_name = classes.back();
    h.player_selectable = true;
    out.catalog.emplace(h.id, std::move(h));
  }
  // One extra share stands for hero_base, and each hero has two weapon blocks. With 100 heroes and
  // 1,010,000 bytes each hero gets 10,000 bytes of padding.
  const size_t hero_pad = heroes_bytes / (hero_count + 1);
  const size_t weapon_pad = abilities_bytes / (2 * hero_count);
  auto pad = [](Kv3Writer& w, size_t bytes, std::string_view prefix) {
    for (size_t n = 0, i = 0; n < bytes; ++i) {
      const std::string key = fmt::format("{}_{}", prefix, i);
      w.text(key, "filler value {with braces} and \\\"quotes\\\"");
      // This is an estimate of the line's size, so the totals come out near the requested sizes,
      // not equal to them.
      n += key.size() + 48;
    }
  };
  Kv3Writer heroes;
  hero_base(heroes, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27,
                     28, 29, 30, 31, 32, 33, 34, 35, 36});
  Kv3Writer abilities;
  for (const std::string& c : classes) {
    heroes.open(c).text("ESlot_Weapon_Primary", c + "_gun").text("ESlot_Weapon_Secondary", c + "_alt_gun");
    // Half of the padding goes before the stat blocks and half after, so a search has to pass
    // filler to reach them and again to find the block's end.
    pad(heroes, hero_pad / 2, "m_strFiller");
    heroes.open("m_mapStartingStats").number("EMaxHealth", 750).number("EMaxMoveSpeed", 6.8).close();
    heroes.open("m_mapStandardLevelUpUpgrades").number("MODIFIER_VALUE_TECH_POWER", 1.1).close();
    heroes.open("m_mapScalingStats").open("EBulletDamage").text("eScalingStat", "ETechPower").number("flScale", 0.1);
    heroes.close().close();
    pad(heroes, hero_pad / 2, "m_strMore");
    heroes.close();
    for (const std::string& gun : {c + "_gun", c + "_alt_gun"}) {
      abilities.open(gun);
      pad(abilities, weapon_pad, "m_strWeaponFiller");
      abilities.number("m_flBulletDamage", 14).number("m_flCycleTime", 0.2).number("m_iClipSize", 24).close();
    }
  }
  out.heroes = heroes.finish();
  out.abilities = abilities.finish();
  return out;
}

}  // namespace vv::testkit
