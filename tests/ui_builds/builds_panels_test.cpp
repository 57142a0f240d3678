/*
 * Covers the Builds tab panels around the editor: the build list and its buttons, column sizes,
 * the hero camera and the backup cards. The functions change the view-model and its store in
 * place, and queue work for the caller, such as saving or choosing a hero, in an action list the
 * tests compare exactly. A selection is a section number plus an index into that section's own
 * list, so both must be set together and can go stale after a deletion. The kit supplies a fake
 * clock and a scripted game check.
 */
#include <gtest/gtest.h>

#include "src/ui/builds/backups_panel.h"
#include "src/ui/builds/build_list_panel.h"
#include "src/ui/builds/hero_column.h"
#include "src/ui/components/widget_math.h"
#include "tests/ui_builds/builds_kit.h"

namespace vv {
namespace {

using namespace builds_actions;
using test::build_entry;
using test::BuildsVmKit;

TEST(BuildList, FormatBuildAge) {
  // Ages round down: 3599 seconds is 59 minutes and 86399 is 23 hours. Minutes start at 90
  // seconds, a time in the future counts as just now, and a zero timestamp gives an empty text.
  const uint64_t now = 1'000'000;
  struct Case {
    uint64_t t;
    const char* text;
  } cases[] = {{0, ""},           {now - 89, "just now"}, {now + 50, "just now"}, {now - 90, "1m ago"},
               {now - 3599, "59m ago"}, {now - 86399, "23h ago"}, {now - 86400, "1d ago"}};
  for (const Case& c : cases) EXPECT_EQ(ui::format_build_age(c.t, now), c.text) << c.t;
}

TEST(BuildList, OrderAndRowTexts) {
  BuildsVmKit k;
  HeroBuildsFile& s = *k.vm.store;
  const uint64_t now = k.clock.unix_seconds();
  s.favorites.push_back(build_entry(30, "Fav", now));
  s.saved_last_used.push_back(build_entry(20, "Saved", 1));
  s.unpublished.push_back(build_entry(3, "Same", 10));
  s.unpublished.push_back(build_entry(4, "Rush", 10, 7, 3));
  s.unpublished.push_back(build_entry(5, "Other hero", 10, 8));
  s.last_used_builds.push_back({"hero_test", 4});
  const std::vector<BuildListEntry> rows = build_list_entries(k.vm, 7);
  std::vector<uint32_t> ids;
  for (const auto& r : rows) ids.push_back(r.build_id);
  // Local builds come first, then saved, then favorites. The favorite has the newest time yet is
  // last, so the section outranks the age. Build 5 belongs to hero 8 and is left out.
  EXPECT_EQ(ids, (std::vector<uint32_t>{4, 3, 20, 30}));
  BuildListEntry rush = rows[0];
  rush.updated = now - 5;
  EXPECT_EQ(build_row_text(rush, true, now), "\u2605 [Local] Rush \u00b7 3 items \u00b7 just now \u00b7 #4");
  BuildListEntry undated = rows[1];
  undated.updated = 0;
  // Without a timestamp the age is dropped together with its separator.
  EXPECT_EQ(build_row_text(undated, false, now), "[Local] Same \u00b7 0 items \u00b7 #3");
  undated.item_count = 1;
  EXPECT_EQ(build_row_text(undated, false, now), "[Local] Same \u00b7 1 item \u00b7 #3");
  k.vm.selected_section = 0;
  // The index refers to the unpublished list, where Rush is second, and not to the displayed rows,
  // where it is first.
  k.vm.selected_index = 1;
  EXPECT_EQ(build_selected_text(k.vm, "hero_test"), "\u2605 [Local] Rush");
  k.vm.selected_index = 9;
  EXPECT_EQ(build_selected_text(k.vm, "hero_test"), "No builds found for this hero");
}

TEST(BuildList, ButtonsDuplicateDeleteAndSetActive) {
  BuildsVmKit k;
  HeroBuildsFile& s = *k.vm.store;
  s.unpublished.push_back(build_entry(4, "Rush"));
  s.unpublished.push_back(build_entry(6, "Keep"));
  s.favorites.push_back(build_entry(70, "Fav"));
  s.last_used_builds.push_back({"hero_test", 4});
  k.vm.selected_section = 0;
  k.vm.selected_index = 0;
  BuildListButtons b = build_list_buttons(k.vm, "hero_test");
  EXPECT_TRUE(b.edit_enabled);
  EXPECT_TRUE(b.delete_shown);
  // Build 4 is already the active one for this hero, so there is nothing to set.
  EXPECT_FALSE(b.set_active_shown);
  EXPECT_FALSE(b.recover_shown);
  k.vm.game_running = true;
  b = build_list_buttons(k.vm, "hero_test");
  EXPECT_FALSE(b.edit_enabled);
  EXPECT_EQ(b.edit_hover, "Close Deadlock to edit builds");

  k.vm.game_running = false;
  BuildsTabActions a;
  k.vm.selected_section = 1;
  // These operations return an empty optional on success and a message on failure, so false is the
  // good result.
  ASSERT_FALSE(duplicate_selected_build(k.vm, 9, a));
  // This refers into the vector itself and is valid only until builds are added or removed, so it
  // must not be read after the deletion below.
  const HeroBuild& copy = s.unpublished.back().build;
  EXPECT_EQ(copy.name, "Fav (Local)");
  EXPECT_EQ(copy.origin_build_id, 70u);
  // The highest id in the store is 70, from the favorite, and the copy takes the next one. The
  // original id is kept separately.
  EXPECT_EQ(copy.hero_build_id, 71u);
  EXPECT_EQ(s.unpublished.back().blob_extra_fields, default_wrapper_fields());
  // Duplicating moves the selection to the new local copy, so the delete that follows acts on that
  // copy.
  EXPECT_EQ((std::pair<uint8_t, size_t>(k.vm.selected_section, k.vm.selected_index)), (std::pair<uint8_t, size_t>(0, 2)));
  EXPECT_EQ(delete_selected_build(k.vm, a), std::nullopt);
  k.vm.selected_section = 1;
  EXPECT_EQ(delete_selected_build(k.vm, a), "Select a local build to delete.");

  // Deleting the active build points the hero at the next build with an id.
  k.vm.selected_section = 0;
  k.vm.selected_index = 0;
  ASSERT_FALSE(delete_selected_build(k.vm, a));
  EXPECT_EQ(s.last_used_builds, (std::vector<LastUsedBuild>{{"hero_test", 6}}));
  EXPECT_EQ(k.vm.selected_section, kNoBuildSection);
  k.vm.selected_section = 0;
  k.vm.selected_index = 5;
  EXPECT_EQ(delete_selected_build(k.vm, a), "Build entry no longer exists.");
  // A stale index is reported and the selection is dropped as well, so repeating the click does
  // not hit the same missing entry.
  EXPECT_EQ(k.vm.selected_section, kNoBuildSection);

  k.vm.selected_section = 1;
  k.vm.selected_index = 0;
  EXPECT_TRUE(build_list_buttons(k.vm, "hero_test").set_active_shown);
  // Actions queued by the earlier deletions are discarded so that the comparison sees only what
  // this call adds.
  a.clear();
  set_selected_active(k.vm, "hero_test", a);
  EXPECT_EQ(s.last_used_builds, (std::vector<LastUsedBuild>{{"hero_test", 70}}));
  EXPECT_EQ(a, BuildsTabActions{SaveStore{}});
}

TEST(BuildList, NewBuildOpensTheEditorOrReportsAndCategoryTools) {
  BuildsVmKit k;
  BuildsTabActions a;
  k.game = true;
  // The test never sets game_running itself; the game's state reaches this call through the probe.
  new_build_clicked(k.vm, 7, "Tester", 1, a);
  EXPECT_EQ(a, BuildsTabActions{(ShowStatus{"Close Deadlock before creating or editing builds.", false})});
  k.game = false;
  a.clear();
  new_build_clicked(k.vm, 7, "Tester", 1, a);
  // Success queues nothing: opening the editor is purely a change of the view-model.
  EXPECT_TRUE(a.empty());
  ASSERT_TRUE(k.vm.editing);

  HeroBuild& b = *k.vm.edit_buffer;
  b.details.categories[0].items.resize(20);
  b.details.categories[1].items.resize(1);
  b.details.categories[0].height = 280.0f;
  compact_all_categories(k.vm);
  // Twenty items get 12 columns, 12 + 82 * 12 = 996, and a single item still gets two, 12 + 82 * 2
  // = 176. A stored height is cleared.
  EXPECT_EQ(b.details.categories[0].width, 996.0f);
  EXPECT_FALSE(b.details.categories[0].height);
  EXPECT_EQ(b.details.categories[1].width, 176.0f);
  k.vm.shop_tab = 2;
  add_build_category(k.vm);
  // A new build starts with three categories, so the added one is the fourth and becomes the
  // target at index 3. The shop returns to its first tab.
  EXPECT_EQ(b.details.categories.back().name, "Category 4");
  EXPECT_EQ(k.vm.target_category, 3u);
  EXPECT_EQ(k.vm.shop_tab, 0);
}

TEST(BuildList, PickingARowReloadsOnlyWhenTheFileChanged) {
  BuildsVmKit k;
  k.vm.store->unpublished.push_back(build_entry(4, "Rush"));
  const std::vector<BuildListEntry> rows = build_list_entries(k.vm, 7);
  BuildsTabActions a;
  // The row is translated to section 0 and selected; with no path set there is no file to compare,
  // so no reload is queued.
  pick_build_row(k.vm, rows, 0, a);  // no file path
  EXPECT_EQ(k.vm.selected_section, 0);
  EXPECT_TRUE(a.empty());
}

TEST(BuildsLayout, Columns) {
  struct Case {
    float w, hero, editor;
  } cases[] = {{1600, 500, 1056}, {1000, 278, 678}, {2400, 912, 1444}, {300, 278, 460}};
  for (const Case& c : cases) {
    // Both columns together leave 44 of the width for spacing: 500 + 1056 = 1600 - 44. At 300 the
    // minimums of 278 and 460 win, even though they no longer fit. The height 400 is raised to
    // 520.
    const WorkbenchColumns col = workbench_columns(c.w, 400);
    EXPECT_FLOAT_EQ(col.hero, c.hero) << c.w;
    EXPECT_FLOAT_EQ(col.editor, c.editor) << c.w;
    EXPECT_FLOAT_EQ(col.height, 520) << c.w;
  }
}

TEST(BuildsLayout, HeroColumnAndCamera) {
  // At 600 the stats take 48 percent, 288, and the preview gets the other 312. At 1000 the stats
  // stop at 304. At 380 the preview would get 197.6 and is raised to its minimum of 200.
  EXPECT_FLOAT_EQ(hero_preview_height(600), 312);
  EXPECT_FLOAT_EQ(hero_preview_height(1000), 696);
  EXPECT_FLOAT_EQ(hero_preview_height(380), 200);
  EXPECT_FLOAT_EQ(hero_stats_height(380), 182.4f);

  ShowcaseState s;
  s.orbit_view.pitch_deg = 0;
  camera_drag(s, 10, -100);
  // Pitch is limited to between -14 and 28 degrees however far the pointer is dragged.
  EXPECT_FLOAT_EQ(s.orbit_view.pitch_deg, -14);
  // The base yaw follows the drag, so it matches the angle the user left.
  EXPECT_FLOAT_EQ(s.base_yaw, s.orbit_view.yaw_deg);
  EXPECT_TRUE(s.user_moved);
  camera_drag(s, 0, 1000);
  EXPECT_FLOAT_EQ(s.orbit_view.pitch_deg, 28);
  const float d = s.orbit_view.distance;
  camera_scroll(s, 0.1f);
  // Tiny scroll amounts are ignored; larger ones zoom between 1.45 and 4.4.
  EXPECT_FLOAT_EQ(s.orbit_view.distance, d);
  camera_scroll(s, 100000);
  EXPECT_FLOAT_EQ(s.orbit_view.distance, 1.45f);
  camera_scroll(s, -100000);
  EXPECT_FLOAT_EQ(s.orbit_view.distance, 4.4f);
  camera_double_click(s);  // no model yet
  EXPECT_TRUE(s.user_moved);
  s.studio_hero_model = LoadedHeroModel{};
  s.model_height = 3;
  camera_double_click(s);
  EXPECT_FLOAT_EQ(s.orbit_view.distance, 4.25f);
  EXPECT_FLOAT_EQ(s.orbit_view.target[1], 1.55f);
  // Framing the model again hands the camera back from the user, which it cannot do while no model
  // is loaded.
  EXPECT_FALSE(s.user_moved);
  sway_builds_camera(s, 1.0f);
  // The sway swings up to 5.5 degrees either side of 16; at a phase of 0.35 that is about 17.9.
  EXPECT_FLOAT_EQ(s.orbit_view.yaw_deg, 16.0f + 5.5f * std::sin(0.35f));

  BuildsVmKit k;
  k.vm.selected_hero = 7;
  k.vm.selected_section = 0;
  BuildsTabActions a;
  apply_hero_pick(k.vm, 7, a);
  // Picking the hero already chosen does nothing. Another hero queues a request and clears the
  // selected build, which belonged to the previous one.
  EXPECT_TRUE(a.empty());
  apply_hero_pick(k.vm, 8, a);
  EXPECT_EQ(a, BuildsTabActions{SelectHero{8}});
  EXPECT_EQ(k.vm.selected_section, kNoBuildSection);
}

TEST(BuildsLayout, SaveButtonAndImageRequests) {
  BuildsState vm;
  vm.saving = true;
  EXPECT_EQ(save_button(vm).label, "Saving...");
  EXPECT_FALSE(save_button(vm).enabled);
  vm.saving = false;
  vm.game_running = true;
  EXPECT_EQ(save_button(vm).label, "Save Changes");
  EXPECT_EQ(save_button(vm).hover, "Close Deadlock before saving to cached_hero_builds.kv3");

  HeroCatalogEntry hero;
  hero.id = 7;
  hero.abilities = {HeroAbility{201, "", "", "https://x/a.png"}, HeroAbility{202}};
  ui::TextureStore textures;
  BuildsTabActions a;
  append_image_requests(hero, textures, a);
  // Ability 202 has no image address, so only 201 is requested, under a key made from its id.
  EXPECT_EQ(a, BuildsTabActions{(RequestImage{"ability_201", "https://x/a.png"})});
}

TEST(BuildsBackups, CardTexts) {
  const BuildsCatalog catalog = test::tester_catalog();
  BackupBuildRow row{"cached_hero_builds_1.kv3", build_entry(9, "Old", 0, 7, 2), 1000};
  // The age comes from the backup's modified time, 120 seconds earlier; the build's own timestamp
  // is 0 and plays no part.
  BackupCardText t = backup_card_text(row, &catalog, 1000 + 120);
  EXPECT_EQ(t.title, "Tester \u2014 Old");
  EXPECT_EQ(t.initials, "TE");
  EXPECT_EQ(t.detail, "2 items \u00b7 1 categories \u00b7 2m ago \u00b7 from cached_hero_builds_1.kv3");
  row.build.build.hero_id = 55;
  row.modified = 0;
  t = backup_card_text(row, &catalog, 5000);
  // Hero 55 is not in the catalog, so a placeholder name is used, and the initials are taken from
  // its first two letters.
  EXPECT_EQ(t.hero_name, "Unknown Hero");
  EXPECT_EQ(t.initials, "UN");
  EXPECT_EQ(t.detail, "2 items \u00b7 1 categories \u00b7  \u00b7 from cached_hero_builds_1.kv3");
  EXPECT_EQ(backups_intro_text("/d/veltrane-live/build_backups"),
            "Local builds found in /d/veltrane-live/build_backups that are missing from cached_hero_builds.kv3:");
}

}  // namespace
}  // namespace vv
