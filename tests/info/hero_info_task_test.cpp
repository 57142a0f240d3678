// The hero info task over a fake Source2Viewer-CLI: when it extracts, what it builds, and every
// step that stops it without a result.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "src/info/hero_info_task.h"
#include "src/replays/vpk_assets/game_build.h"
#include "src/replays/vpk_assets/hero_info_access.h"
#include "tests/support/fake_s2v.h"
#include "tests/support/files.h"
#include "tests/support/info_tool/info_fixture.h"

namespace vv::hero_info_task_test {

namespace fs = std::filesystem;
using testkit::Kv3Writer;

// Writes a level table with a predictable pattern: gold is 100 × (level - 1), odd levels get a
// standard upgrade and an ability point, and multiples of 3 get an unlock. The default
// without_gold of 0 matches no level, because the tests number levels from 1.
std::string levels_text(const std::vector<int>& levels, int without_gold = 0) {
  Kv3Writer w;
  w.open("hero_base").open("m_mapLevelInfo");
  for (int level : levels) {
    w.open("\"" + std::to_string(level) + "\"");
    if (level != without_gold) w.number("m_unRequiredGold", 100.0 * (level - 1));
    w.value("m_bUseStandardUpgrade", level % 2 ? "true" : "false");
    // The unlock key is left out on other levels, whereas the points key below is written even
    // when it is 0, so the parser meets both an absent key and a zero.
    if (level % 3 == 0) w.number("EAbilityUnlocks", 1);
    w.number("EAbilityPoints", level % 2);
    w.close();
  }
  return w.finish();
}

// Both ends are included, and the default skip of 0 leaves out nothing in ranges that start at 1.
std::vector<int> range(int from, int to, int skip = 0) {
  std::vector<int> out;
  for (int i = from; i <= to; ++i)
    if (i != skip) out.push_back(i);
  return out;
}

// Game folder, data folder and a fake tool that copies `definitions/` into its output folder.
class HeroInfoTask : public ::testing::Test {
 public:
  // Also called by hand inside EveryStopGivesItsCause, where it puts back the archive, the tool
  // and the definitions that a case has changed. It does not clear the data folder.
  void SetUp() override {
    // An empty archive is enough, since the fake tool copies prepared files instead of unpacking
    // this one.
    testkit::write_file(game_ / "game" / "citadel" / "pak01_dir.vpk", "");
    tool_ = testkit::write_fake_tool(tmp_ / "s2v", {.log = log(), .prepared = tmp_ / "definitions"});
    definitions(testkit::fixture_heroes_vdata(), testkit::fixture_abilities_vdata());
  }
  fs::path log() const { return tmp_ / "s2v.log"; }
  // Has to match the layout below the tool's output folder, because tests age, delete or plant
  // cached files through this path.
  fs::path cached(const char* name) const { return data_ / "cache" / "vpk_assets" / "scripts" / name; }
  // Replaces what the next tool run delivers. It does not touch copies already in the cache.
  void definitions(const std::string& heroes, const std::string& abilities) {
    testkit::write_file(tmp_ / "definitions" / "scripts" / "heroes.vdata", heroes);
    testkit::write_file(tmp_ / "definitions" / "scripts" / "abilities.vdata", abilities);
  }
  // Counts tool runs as lines in the log, one per run. Before the first run there is no log, the
  // stream fails to open and the count is 0.
  size_t runs() const {
    std::ifstream in(log());
    size_t n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
  }
  // Copies the members as they are now, so it has to be called after the catalog or the tool path
  // has been set up.
  HeroInfoRequest request() const { return HeroInfoRequest{game_, tool_, catalog_, data_}; }
  HeroInfoResult run(const HeroInfoRequest& r) const { return extract_hero_info_task(r, vpk_game_asset_access()); }
  HeroInfoResult run() const { return run(request()); }
  // Stores the hero under its id; a second call with the same id replaces the first. The map
  // iterates by ascending id, which decides the order of heroes with equal names.
  void hero(uint32_t id, std::string name, std::string class_name, bool selectable = true, bool disabled = false) {
    HeroAsset h;
    h.id = id;
    h.name = std::move(name);
    h.class_name = std::move(class_name);
    h.player_selectable = selectable;
    h.disabled = disabled;
    catalog_[id] = std::move(h);
  }
  // Returns the keys after the built-in rows, so tests can compare what the catalog added without
  // listing the fixed table.
  static std::vector<std::string> appended(const HeroInfoTables& t) {
    std::vector<std::string> out;
    for (size_t i = BUILTIN_HERO_INFO.size(); i < t.heroes.size(); ++i) out.push_back(t.heroes[i].key);
    return out;
  }

  // Declared first because game_ and data_ are initialised from it, and members are initialised in
  // declaration order.
  testkit::TempDir tmp_{"vv_hero_info_"};
  fs::path game_ = tmp_ / "Deadlock";
  fs::path data_ = tmp_ / "data";
  fs::path tool_;
  std::map<uint32_t, HeroAsset> catalog_;
};

TEST_F(HeroInfoTask, BoonLevelsFromTheLevelInfo) {
  const std::vector<BoonLevelRow> defaults = default_boon_levels();
  EXPECT_EQ(build_boon_levels(levels_text(range(1, 9))), defaults) << "nine levels are too few";
  // One level without gold discards the whole table, although the other eleven are complete.
  EXPECT_EQ(build_boon_levels(levels_text(range(1, 12), 7)), defaults) << "a level without gold";
  EXPECT_EQ(build_boon_levels(""), defaults);
  // A hero_base block that has no level table counts as no data.
  EXPECT_EQ(build_boon_levels(Kv3Writer().open("hero_base").number("x", 1).finish()), defaults);

  // Leaving out level 5 gives eleven rows and shifts the later ones: index 3 is level 4, while
  // index 4 is level 6.
  const std::vector<BoonLevelRow> rows = build_boon_levels(levels_text(range(1, 12, 5)));
  ASSERT_EQ(rows.size(), 11u);
  EXPECT_EQ(rows[0], (BoonLevelRow{0, 600, 1, 0, 1, true, false, true})) << "gold 0";
  // Level 4 has 300 gold in the text, and the 600 added to each level makes it 900. Level 6 has
  // 500 and so becomes 1100.
  EXPECT_EQ(rows[3].souls_total, 900u);
  EXPECT_EQ(rows[4].souls_total, 1100u) << "level 6";
  EXPECT_EQ(rows[4].souls_delta, 200u) << "measured from level 4";
  // Level 12 totals 1100 + 600 = 1700, 100 above level 11. The three counts run over all rows so
  // far: the odd levels 1, 3, 7, 9 and 11 make 5, and the unlocks at 3, 6, 9 and 12 make 4. The
  // flags describe this level alone.
  EXPECT_EQ(rows[10], (BoonLevelRow{100, 1700, 5, 4, 5, false, true, false}));

  // Levels past 50 are not read; gold out of range is clamped.
  std::string text = levels_text(range(1, 51));
  EXPECT_EQ(build_boon_levels(text).size(), 50u);
  Kv3Writer w;
  w.open("hero_base").open("m_mapLevelInfo");
  // Ten levels are the fewest that are accepted, so the result shows the clamping and not the
  // defaults.
  for (int level = 1; level <= 10; ++level)
    w.open("\"" + std::to_string(level) + "\"").value("m_unRequiredGold", level == 1 ? "-5" : "1e12").close();
  const std::vector<BoonLevelRow> clamped = build_boon_levels(w.finish());
  ASSERT_EQ(clamped.size(), 10u);
  // The -5 is raised to 0 before the 600 is added.
  EXPECT_EQ(clamped[0].souls_total, 600u);
  // The total stops at the largest 32-bit value; adding 600 must not wrap it round to a small
  // number.
  EXPECT_EQ(clamped[1].souls_total, UINT32_MAX);
  // Two neighbouring levels at the limit are equal, so their difference is 0.
  EXPECT_EQ(clamped[2].souls_delta, 0u);
}

TEST_F(HeroInfoTask, ExtractsOnceAndRebuildsWhenTheCacheIsStale) {
  ASSERT_TRUE(run());
  EXPECT_EQ(runs(), 1u);
  // Compares the whole log, so it also proves that both files are requested in a single call. A
  // changed argument or argument order fails here.
  EXPECT_EQ(testkit::read_file(log()), "-i " + (game_ / "game/citadel/pak01_dir.vpk").string() +
                                           " -f scripts/heroes.vdata_c,scripts/abilities.vdata_c -d -o " +
                                           (data_ / "cache/vpk_assets").string() + " --threads 4\n");
  ASSERT_TRUE(run());
  EXPECT_EQ(runs(), 1u) << "a cache newer than the archive is reused";

  const auto now = fs::file_time_type::clock::now();
  // Both times lie in the past, the cached copy an hour before the archive. The copy written by
  // the next run is then newer than the archive again.
  fs::last_write_time(cached("heroes.vdata"), now - std::chrono::hours(2));
  fs::last_write_time(game_ / "game/citadel/pak01_dir.vpk", now - std::chrono::hours(1));
  ASSERT_TRUE(run());
  EXPECT_EQ(runs(), 2u) << "a rewritten archive is another build: extracted again";
  // The repeat shows that the extraction settled the stale state; otherwise each later run would
  // start the tool again.
  ASSERT_TRUE(run());
  EXPECT_EQ(runs(), 2u);

  // The archive itself stays untouched here, so the version text alone has to trigger the
  // extraction.
  testkit::write_file(game_ / "game/citadel/steam.inf", "ClientVersion=6001\nServerVersion=6001\n");
  ASSERT_TRUE(run());
  EXPECT_EQ(runs(), 3u) << "a new ClientVersion is extracted again, once";
  ASSERT_TRUE(run());
  EXPECT_EQ(runs(), 3u);

  // The hero file is still in place, which shows that one of the two files missing is enough to
  // run the tool.
  fs::remove(cached("abilities.vdata"));
  ASSERT_TRUE(run());
  EXPECT_EQ(runs(), 4u) << "a missing ability file is extracted again";
}

TEST_F(HeroInfoTask, SharedHeroDefinitionsLeaveOnlyTheAbilitiesToExtract) {
  // Starts from the real access and replaces one function, so the rest of the task runs as in the
  // other tests.
  GameAssetAccess access = vpk_game_asset_access();
  // The callback captures this by reference, so resetting it later turns the same access into one
  // without a shared copy. Its twelve levels differ from the eleven in the tool's hero file, which
  // lets the row count reveal the source.
  std::optional<std::string> shared = levels_text(range(1, 12));
  int asked = 0;
  // The tool comes before the game folder here, unlike in HeroInfoRequest. All three are paths, so
  // the compiler would not notice a swap; these checks do.
  access.shared_hero_definitions = [&](const fs::path& tool, const fs::path& game, const fs::path& data) {
    EXPECT_EQ(tool, tool_);
    EXPECT_EQ(game, game_);
    EXPECT_EQ(data, data_);
    ++asked;
    return shared;
  };
  HeroInfoResult t = extract_hero_info_task(request(), access);
  ASSERT_TRUE(t) << t.error().detail;
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(t->boon_levels.size(), 12u) << "the shared text, not the tool's";
  // The closing " -d " right after the ability file shows that the hero file was not requested as
  // well.
  EXPECT_NE(testkit::read_file(log()).find(" -f scripts/abilities.vdata_c -d "), std::string::npos);
  EXPECT_EQ(runs(), 1u);
  ASSERT_TRUE(extract_hero_info_task(request(), access));
  EXPECT_EQ(runs(), 1u) << "the ability copy is current";

  // No shared copy: the task extracts the hero data itself.
  shared.reset();
  t = extract_hero_info_task(request(), access);
  ASSERT_TRUE(t) << t.error().detail;
  // The earlier run asked for the abilities alone, so the hero definitions now need a run of their
  // own.
  EXPECT_EQ(runs(), 2u);
  EXPECT_EQ(t->boon_levels.size(), 11u) << "the tool's text";
}

TEST_F(HeroInfoTask, EveryStopGivesItsCause) {
  using C = AssetFailureCause;
  // Each prepare step breaks one thing, either in the request copy or on disk, and leaves the rest
  // in working order, so the reported cause can be traced to that step.
  struct Case {
    const char* label;
    std::function<void(HeroInfoTask&, HeroInfoRequest&)> prepare;
    C cause;
  } cases[] = {
      {"no game folder", [](HeroInfoTask&, HeroInfoRequest& r) { r.deadlock_dir.reset(); }, C::NoGameFolder},
      {"no tool", [](HeroInfoTask&, HeroInfoRequest& r) { r.s2v_cli_path.reset(); }, C::ToolNotInstalled},
      {"the tool is a folder", [](HeroInfoTask& t, HeroInfoRequest& r) { r.s2v_cli_path = t.tmp_.path(); },
       C::ToolMissing},
      {"no archive", [](HeroInfoTask& t, HeroInfoRequest&) { fs::remove(t.game_ / "game/citadel/pak01_dir.vpk"); },
       C::NoGameFolder},
      {"the tool fails",
       [](HeroInfoTask& t, HeroInfoRequest&) {
         // The failing tool is written to the same path, so the request stays valid and the
         // failure appears when the tool runs.
         testkit::write_fake_tool(t.tool_, {.log = t.log(), .exit_code = 1, .stderr_text = "boom"});
       },
       C::ToolFailed},
      {"the tool writes nothing",
       [](HeroInfoTask& t, HeroInfoRequest&) { testkit::write_fake_tool(t.tool_, {.log = t.log()}); }, C::DamagedFile},
      {"definitions not UTF-8",
       [](HeroInfoTask& t, HeroInfoRequest&) { t.definitions("\thero_x =\n\t{ \xff }", "\tw =\n\t{ }"); },
       C::DamagedFile},
      {"a cached file over 64 MiB",
       [](HeroInfoTask& t, HeroInfoRequest&) {
         testkit::write_file(t.cached("heroes.vdata"), testkit::fixture_heroes_vdata());
         // The file has to exist before resize_file can grow it. The size chosen is one byte over
         // the limit, 67,108,864 + 1.
         testkit::write_file(t.cached("abilities.vdata"), "");
         fs::resize_file(t.cached("abilities.vdata"), (uint64_t{64} << 20) + 1);
         // Both cached files get a stamp for the present archive build, so the task takes them as
         // current and reads them. Without the stamps it would extract again and replace the
         // oversized file.
         for (const char* name : {"heroes.vdata", "abilities.vdata"})
           ASSERT_TRUE(write_build_stamp(build_stamp_beside(t.cached(name)), game_archive_build(t.game_)));
       },
       C::DamagedFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Undoes the previous case on disk. The data folder is then removed separately, so a cached
    // file from an earlier case cannot stand in for an extraction.
    SetUp();
    fs::remove_all(data_);
    // Built after SetUp, which assigns tool_ anew, and before prepare, which may clear fields in
    // it.
    HeroInfoRequest r = request();
    c.prepare(*this, r);
    const HeroInfoResult t = run(r);
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error().cause, c.cause) << t.error().detail;
  }
  // A link to the tool is followed.
  SetUp();
  fs::create_symlink(tool_, tmp_ / "s2v-link");
  HeroInfoRequest r = request();
  r.s2v_cli_path = tmp_ / "s2v-link";
  EXPECT_TRUE(run(r));
}

TEST_F(HeroInfoTask, BuiltInRowsAreRecomputedAndCatalogHeroesAppended) {
  Kv3Writer heroes;
  heroes.open("hero_werewolf").text("ESlot_Weapon_Primary", "w_wolf").close();
  // The transformed row gets a block of its own with a usable weapon, so its unchanged values
  // below cannot be explained by missing data.
  heroes.open("hero_werewolf_transformed").text("ESlot_Weapon_Primary", "w_wolf").close();
  heroes.open("hero_atlas").text("ESlot_Weapon_Primary", "w_atlas").close();
  heroes.open("hero_fencer").text("ESlot_Weapon_Primary", "w_fencer").close();
  heroes.open("hero_yamato").text("ESlot_Weapon_Primary", "w_y").text("ESlot_Weapon_Secondary", "w_y2").close();
  for (const char* c : {"hero_zz", "hero_aa", "hero_bb", "hero_cc", "hero_off", "hero_hidden", "hero_one"}) {
    heroes.open(c).text("ESlot_Weapon_Primary", "w_any");
    // hero_one has a primary weapon alone and should therefore add one row without an alternate.
    if (std::string_view(c) != "hero_one") heroes.text("ESlot_Weapon_Secondary", "w_alt");
    heroes.close();
  }
  // w_gone is named here but has no block among the abilities, so no alternate row can be built
  // from it.
  heroes.open("hero_lonely").text("ESlot_Weapon_Primary", "w_any").text("ESlot_Weapon_Secondary", "w_gone").close();
  Kv3Writer abilities;
  abilities.open("w_wolf").number("m_flBulletDamage", 30).close();
  // Gives the clip size and nothing else, so the remaining weapon values have to come from a
  // fallback.
  abilities.open("w_atlas").number("m_iClipSize", 12).close();
  abilities.open("w_fencer").number("m_iClipSize", 5).close();
  abilities.open("w_y").number("m_flBulletDamage", 8).close();
  abilities.open("w_y2").number("m_flBulletDamage", 80).close();
  abilities.open("w_any").number("m_flBulletDamage", 1).close();
  abilities.open("w_alt").number("m_flBulletDamage", 2).close();
  // Has to come before the first run, because the tool copies whatever the folder holds at that
  // moment.
  definitions(heroes.finish(), abilities.finish());

  hero(6, "Abrams", "hero_atlas");          // a built-in class
  hero(27, "Yamato again", "hero_yamato");  // the class of a built-in alternate row
  hero(80, "Wolf", "hero_werewolf");        // the class of the transformed row
  hero(200, "zed", "hero_zz");
  hero(201, "Bee", "hero_bb");
  hero(202, "Ay", "hero_aa");
  hero(203, "Bee", "hero_cc");  // same name: map order
  // This hero is selectable but disabled, and the next is enabled but not selectable; either one
  // alone keeps a hero out.
  hero(204, "Off", "hero_off", true, true);
  hero(205, "Hidden", "hero_hidden", false);
  hero(206, "Nobody", "hero_nobody");  // no hero block
  hero(207, "One", "hero_one");
  hero(208, "Lonely", "hero_lonely");  // its secondary block is missing
  const HeroInfoResult t = run();
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->game_data_loaded);
  // The hero text written above has no hero_base block, so the boon levels fall back on the
  // defaults.
  EXPECT_EQ(t->boon_levels, default_boon_levels());
  // Sorted by displayed name, not by key: Ay, Bee, Bee, Lonely, One, zed. The two heroes called
  // Bee keep id order, 201 before 203, and each alternate directly follows its primary. Heroes of
  // a built-in class add no row.
  EXPECT_EQ(appended(*t), (std::vector<std::string>{"hero_aa", "hero_aa_alt", "hero_bb", "hero_bb_alt", "hero_cc",
                                                    "hero_cc_alt", "hero_lonely", "hero_one", "hero_zz",
                                                    "hero_zz_alt"}));

  const std::vector<HeroInfoEntry> builtin = new_hero_info_table();
  // The built-in rows take indexes 0 to 47, so the first added hero is at 48 and its alternate at
  // 49.
  const HeroInfoEntry& aa = t->heroes[48];
  const HeroInfoEntry& aa_alt = t->heroes[49];
  EXPECT_EQ(aa.name, "Ay");
  EXPECT_EQ(aa.hero_id, 202u);
  EXPECT_TRUE(aa.has_alt && !aa.is_alt && !aa.base_key);
  EXPECT_EQ(aa_alt.name, "Ay (Alt-fire)");
  EXPECT_EQ(aa_alt.class_name, "hero_aa");
  EXPECT_EQ(aa_alt.base_key, "hero_aa");
  EXPECT_TRUE(aa_alt.is_alt && !aa_alt.has_alt);
  // The 2 comes from w_alt; the primary's w_any would give 1.
  EXPECT_EQ(stat_of(aa_alt.stats, HeroStat::BulletDamage).base, 2);
  EXPECT_EQ(aa_alt.stats[kFirstHeroStat].kind, HeroStatKind::Missing);
  // Three heroes with an alternate fill 48 to 53, which puts the fourth at 54.
  EXPECT_EQ(t->heroes[54].key, "hero_lonely");
  EXPECT_FALSE(t->heroes[54].has_alt);

  // Silver is recomputed; his transformed row keeps its built-in values, open stats still empty.
  EXPECT_EQ(stat_of(t->heroes[33].stats, HeroStat::BulletDamage).base, 30);
  // Compares all stats at once, so a single recomputed value in this row fails.
  EXPECT_EQ(t->heroes[34].stats, builtin[34].stats);
  EXPECT_EQ(stat_of(t->heroes[34].stats, HeroStat::BulletDamage).kind, HeroStatKind::Missing);
  // Abrams falls back on his built-in values, Apollo (no built-in weapon values) on the defaults.
  EXPECT_EQ(stat_of(t->heroes[0].stats, HeroStat::ClipSize).base, 12);
  // w_atlas gives no bullet damage, so the built-in 3.78 stays, beside the clip size of 12 from
  // the file.
  EXPECT_EQ(stat_of(t->heroes[0].stats, HeroStat::BulletDamage).base, 3.78);
  EXPECT_FALSE(stat_of(t->heroes[0].stats, HeroStat::ReloadSingle).flag) << "w_atlas omits the flag: no";
  EXPECT_EQ(stat_of(t->heroes[0].stats, HeroStat::ReloadDelay).base, 0);
  // Apollo's built-in damage is Missing, so the general default of 10 applies, while the clip size
  // of 5 comes from w_fencer.
  EXPECT_EQ(stat_of(t->heroes[1].stats, HeroStat::BulletDamage).base, 10);
  EXPECT_EQ(stat_of(t->heroes[1].stats, HeroStat::ClipSize).base, 5);
  EXPECT_EQ(t->heroes[1].stats[stat_index(HeroStat::GravityChange)],
            builtin[1].stats[stat_index(HeroStat::GravityChange)]);
  // Yamato and his alternate weapon; rows without a hero block keep theirs.
  EXPECT_EQ(stat_of(t->heroes[46].stats, HeroStat::BulletDamage).base, 8);
  // The alternate row reads the secondary weapon, w_y2 with 80, and not the primary's 8.
  EXPECT_EQ(stat_of(t->heroes[47].stats, HeroStat::BulletDamage).base, 80);
  // Row 2 has no hero block in the text, so the whole entry has to equal the built-in one, not
  // just its stats.
  EXPECT_EQ(t->heroes[2], builtin[2]);
}

}  // namespace vv::hero_info_task_test
