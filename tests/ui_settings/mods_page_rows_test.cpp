// The mods page's words: the addons the game does not load, the mods that are not whole or cannot
// be read, the mods kept aside, and the page held while it runs.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "src/config_manager/addons_record.h"
#include "src/config_manager/mods_manifest.h"
#include "src/ui/mods/mods_panel_model.h"
#include "src/ui/settings/mods_page_rows.h"
#include "tests/support/files.h"

namespace vv {
namespace {

TEST(ModsPageRows, AddonsPastSlot99AreNeverShownLoaded) {
  const struct {
    const char* name;
    bool loaded;
  } names[] = {{"pak01_dir.vpk", true}, {"pak99_dir.vpk", true},  {"pak099_dir.vpk", true},
               {"pak100_dir.vpk", false}, {"pak4294967296_dir.vpk", false}, {"readme.txt", true}};
  for (const auto& n : names) EXPECT_EQ(game_loads_addon(n.name), n.loaded) << n.name;

  // 105 addons in the game's folder, as the scan lists them.
  const testkit::TempDir dir("vv_slots_");
  for (int slot = 1; slot <= 105; ++slot)
    testkit::write_file(addons_dir_of(dir.path()) / fmt::format("pak{:02}_dir.vpk", slot), "mod");
  auto listed = scan_addon_vpks(dir.path(), nullptr, {});
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 105u);
  size_t loaded = 0;
  for (const ManagedMod& m : *listed) loaded += ui::is_mounted_addon(m) && game_loads_addon(m.filename);
  EXPECT_EQ(loaded, 99u);
  const auto card = unloaded_addons_card(*listed);
  ASSERT_TRUE(card);
  EXPECT_EQ(card->title, "6 addons are not loaded by the game");
  EXPECT_EQ(card->text,
            "Deadlock loads at most 99 addons, pak01_dir.vpk to pak99_dir.vpk; pak100_dir.vpk, pak101_dir.vpk, "
            "pak102_dir.vpk and 3 more sit in the addons folder past that and the game leaves them out. Switch some "
            "mods off, then apply your preset again.");

  const auto past = [&](uint32_t slot) {
    std::erase_if(*listed, [&](const ManagedMod& m) { return pak_slot_number(m.filename) > slot; });
  };
  past(100);
  EXPECT_EQ(unloaded_addons_card(*listed)->title, "1 addon is not loaded by the game");
  past(99);
  EXPECT_FALSE(unloaded_addons_card(*listed));
}

// A mod a data part of which is missing, in the addons folder or stashed, says so in place of a
// mounted badge, and the page names each with its missing parts.
TEST(ModsPageRows, AModThatIsNotWholeSaysWhatIsMissing) {
  ManagedMod active{"active::pak07_dir.vpk", "pak07_dir.vpk", "pak07_dir.vpk (Active Addon)", true, false, false, 9};
  ManagedMod stashed{"custom_pak41_dir.vpk", "custom_pak41_dir.vpk", "pak41_dir.vpk", true, false, false, 9};
  const ManagedMod whole{"user_skin.vpk", "user_skin.vpk", "skin.vpk", true, false, false, 9};
  EXPECT_FALSE(ui::not_whole_badge(whole));
  EXPECT_FALSE(not_whole_mods_card({whole}));
  active.missing_parts = {"pak07_001.vpk"};
  stashed.missing_parts = {"pak41_000.vpk", "pak41_002.vpk"};

  const auto badge = ui::not_whole_badge(active);
  ASSERT_TRUE(badge);
  EXPECT_EQ(badge->text, "NOT WHOLE");
  EXPECT_EQ(badge->hover,
            "pak07_001.vpk is missing beside pak07_dir.vpk: the game cannot load an addon without every data archive "
            "its directory file names, so it is not mounted. Put all of the mod's files into the addons folder "
            "together, then apply your preset again.");
  EXPECT_TRUE(ui::not_whole_badge(stashed)->hover.starts_with("pak41_000.vpk, pak41_002.vpk are missing beside "
                                                              "pak41_dir.vpk: "));

  const auto one = not_whole_mods_card({whole, active});
  ASSERT_TRUE(one);
  EXPECT_EQ(one->title, "1 mod is not whole");
  EXPECT_EQ(one->text,
            "pak07_dir.vpk lacks pak07_001.vpk. The game cannot load an addon without every data archive its "
            "directory file names, so it is not mounted. Put all of a mod's files (its _dir.vpk and its numbered .vpk "
            "files) into the addons folder together, then apply your preset again.");
  std::vector<ManagedMod> many{active, stashed, active, active, whole};
  const auto four = not_whole_mods_card(many);
  ASSERT_TRUE(four);
  EXPECT_EQ(four->title, "4 mods are not whole");
  EXPECT_TRUE(four->text.starts_with("pak07_dir.vpk lacks pak07_001.vpk; pak41_dir.vpk lacks pak41_000.vpk, "
                                     "pak41_002.vpk; pak07_dir.vpk lacks pak07_001.vpk; and 1 more. "))
      << four->text;
  EXPECT_NE(four->text.find("so they are not mounted"), std::string::npos);
}

// A mod the game cannot read says why in place of a mounted badge, before a missing part; the page
// names each with its reason.
TEST(ModsPageRows, AModTheGameCannotReadSaysWhy) {
  ManagedMod cut{"active::pak05_dir.vpk", "pak05_dir.vpk", "pak05_dir.vpk (Active Addon)", true, false, false, 9};
  cut.unreadable = "it is cut short (40 of its 84 bytes are there)";
  cut.missing_parts = {"pak05_001.vpk"};
  const ManagedMod whole{"user_skin.vpk", "user_skin.vpk", "skin.vpk", true, false, false, 9};
  EXPECT_FALSE(ui::not_readable_badge(whole));
  EXPECT_FALSE(unreadable_mods_card({whole}));
  const auto badge = ui::refusal_badge(cut);
  ASSERT_TRUE(badge);
  EXPECT_EQ(badge->text, "NOT READABLE");
  EXPECT_TRUE(badge->hover.starts_with("The game cannot read pak05_dir.vpk: it is cut short (40 of its 84 bytes are "
                                       "there). "))
      << badge->hover;
  const auto card = unreadable_mods_card({whole, cut});
  ASSERT_TRUE(card);
  EXPECT_EQ(card->title, "1 mod the game cannot read");
  EXPECT_TRUE(card->text.starts_with("pak05_dir.vpk: it is cut short (40 of its 84 bytes are there). ")) << card->text;
  EXPECT_NE(card->text.find("so it is never mounted"), std::string::npos);
}

// Under STATS, Default or no preset a switched-on stashed mod says it is kept aside, the list's
// title and a card say the game loads none of them; under Competitive neither.
TEST(ModsPageRows, ModsKeptAsideSayTheGameDoesNotLoadThem) {
  const ManagedMod on{"user_skin.vpk", "user_skin.vpk", "skin.vpk", true, false, false, 9};
  const ManagedMod off{"user_hud.vpk", "user_hud.vpk", "hud.vpk", false, false, false, 9};
  const ManagedMod addon{"active::pak01_dir.vpk", "pak01_dir.vpk", "pak01_dir.vpk (Vada Stats Bridge)", true, false,
                         true, 9};
  const std::vector<ManagedMod> mods{on, off, addon};
  EXPECT_FALSE(ui::kept_aside_badge(on, ConfigMode::Competitive));
  EXPECT_FALSE(kept_aside_card(mods, ConfigMode::Competitive));
  EXPECT_EQ(ui::mods_header_text(ConfigMode::Competitive), "INSTALLED & ACTIVE VPKS");
  for (std::optional<ConfigMode> mode : {std::optional(ConfigMode::Stats), std::optional(ConfigMode::Default),
                                         std::optional<ConfigMode>()}) {
    SCOPED_TRACE(mode ? static_cast<int>(*mode) : -1);
    const auto badge = ui::kept_aside_badge(on, mode);
    ASSERT_TRUE(badge);
    EXPECT_EQ(badge->text, "KEPT ASIDE");
    EXPECT_NE(badge->hover.find("skin.vpk is kept aside"), std::string::npos) << badge->hover;
    EXPECT_FALSE(ui::kept_aside_badge(off, mode));
    EXPECT_FALSE(ui::kept_aside_badge(addon, mode));
    EXPECT_EQ(ui::mods_header_text(mode), "INSTALLED VPKS & MODS KEPT ASIDE");
    const auto card = kept_aside_card(mods, mode);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->title, "YOUR MODS ARE KEPT ASIDE");
    EXPECT_NE(card->text.find("the 1 mod switched on below is kept aside"), std::string::npos) << card->text;
    EXPECT_TRUE(card->text.ends_with("Apply Competitive to play with it.")) << card->text;
  }
  EXPECT_TRUE(kept_aside_card(mods, ConfigMode::Stats)->text.starts_with("STATS mounts the live bridge alone: "));
  // With no pack chosen, Competitive cannot be applied: the words say it needs the pack, and where
  // it is chosen.
  for (const std::string& text : {kept_aside_card(mods, ConfigMode::Default, false)->text,
                                  ui::kept_aside_badge(on, ConfigMode::Default, false)->hover}) {
    EXPECT_EQ(text.find("apply Competitive to play with"), std::string::npos) << text;
    EXPECT_NE(text.find("Trimcore pack, and no pack is chosen yet"), std::string::npos) << text;
    EXPECT_NE(text.find("Select Zip... beside Trimcore Pack in Settings \u2192 Paths & Launch"), std::string::npos) << text;
  }
}

// Files of the addons folder the game never loads are named on the page with what to do, beside
// the addons past pak99; an earlier version of a mod says which version took its place and offers
// Delete while it is off.
TEST(ModsPageRows, FilesTheGameNeverLoadsAndEarlierVersionsSayWhatToDo) {
  const testkit::TempDir dir("vv_unloaded_");
  const std::filesystem::path addons = addons_dir_of(dir.path());
  testkit::write_file(addons / "pak01_dir.vpk", "mod");
  testkit::write_file(addons / "coolhud.vpk", "mod");
  testkit::write_file(addons / "pak05_dir (1).vpk", "mod");
  testkit::write_file(addons / "CoolMod/pak01_dir.vpk", "mod");
  testkit::write_file(addons / "pak07_000.vpk", "a data part");
  testkit::write_file(dir.path() / "game/citadel/Addons/pak02_dir.vpk", "mod");
  auto listed = scan_addon_vpks(dir.path(), nullptr, {});
  ASSERT_TRUE(listed);
  std::vector<std::string> rows;
  for (const ManagedMod& m : *listed)
    if (const auto badge = ui::never_loaded_badge(m)) rows.push_back(m.filename + ": " + std::string(badge->text));
  EXPECT_EQ(rows, (std::vector<std::string>{"Addons/: NOT LOADED", "addons/CoolMod/: NOT LOADED",
                                            "addons/coolhud.vpk: NOT LOADED", "addons/pak05_dir (1).vpk: NOT LOADED"}));
  const auto card = unloaded_addons_card(*listed);
  ASSERT_TRUE(card);
  EXPECT_EQ(card->title, "2 files and 2 folders the game never loads");
  for (const char* what : {"Move its files into addons/", "Import its _dir.vpk with + Import .vpk",
                           "so it never loads addons/coolhud.vpk. Import it with + Import .vpk",
                           "is a browser's second download"})
    EXPECT_NE(card->text.find(what), std::string::npos) << what << " in " << card->text;
  for (const ManagedMod& m : *listed) {
    EXPECT_EQ(ui::is_switchless_row(m), true) << m.filename;
    EXPECT_FALSE(ui::kept_aside_badge(m, ConfigMode::Default));
  }

  const ManagedMod newer{"custom_pak07_dir.vpk", "custom_pak07_dir.vpk", "Cool Hud.vpk", true, false, false, 9};
  ManagedMod earlier{"user_Cool Hud.vpk", "user_Cool Hud.vpk", "Cool Hud.vpk", false, false, false, 9};
  earlier.replaced_by = newer.filename;
  const auto badge = ui::earlier_version_badge(earlier, {newer, earlier});
  ASSERT_TRUE(badge);
  EXPECT_EQ(badge->text, "EARLIER VERSION");
  EXPECT_TRUE(badge->hover.starts_with("An earlier version of Cool Hud.vpk:")) << badge->hover;
  EXPECT_TRUE(ui::offers_delete(earlier));
  EXPECT_FALSE(ui::earlier_version_badge(newer, {newer, earlier}));
  EXPECT_FALSE(ui::offers_delete(newer));
  earlier.enabled = true;
  EXPECT_FALSE(ui::offers_delete(earlier)) << "switched on, it is not deleted";
}

// A mod's versions and a file that waits stand together on the page: the newest version
// ("NEW VERSION"), then the file that waits for a choice about it, then its earlier versions; the
// other rows keep the list's order. Delete's question names the mod, its size and that the
// program holds its only copy, which goes to the trash.
TEST(ModsPageRows, VersionsAndAWaitingFileStandTogether) {
  const auto mod = [](const char* file, const char* name) { return ManagedMod{file, file, name, true, false, false, 2048}; };
  std::vector<ManagedMod> list{mod("active::pak02_dir.vpk", "pak02_dir.vpk (Trimcore)"), mod("custom_2_pak40_dir.vpk", "Hud"),
                               mod("custom_a_dir.vpk", "Other"), mod("custom_pak40_dir.vpk", "Hud"),
                               mod("custom_pak50_dir.vpk", "pak50_dir.vpk"), mod("user_skin.vpk", "Skin")};
  list[0].id = "active::pak02_dir.vpk";
  list[0].filename = "pak02_dir.vpk";
  list[3].replaced_by = "custom_2_pak40_dir.vpk";
  list[3].enabled = false;
  list[4].overlap = ModOverlap{"custom_2_pak40_dir.vpk", 3, 5, 30, false};
  list[4].enabled = false;
  EXPECT_EQ(ui::mods_page_order(list), (std::vector<size_t>{0, 1, 4, 3, 2, 5}));

  const auto newest = ui::new_version_badge(list[1], list);
  ASSERT_TRUE(newest);
  EXPECT_EQ(newest->text, "NEW VERSION");
  EXPECT_FALSE(ui::new_version_badge(list[2], list));
  const auto waits = ui::waiting_badge(list[4], list);
  ASSERT_TRUE(waits);
  EXPECT_EQ(waits->text, "WAITS FOR YOUR CHOICE");
  EXPECT_NE(waits->hover.find("shares 3 of its 5 files with Hud (30 files)"), std::string::npos) << waits->hover;
  EXPECT_EQ(ui::waiting_line(list[4], list),
            "Shares 3 of its 5 files with the Hud above (30 files). Is it that mod's new version, or a mod of its own?");
  EXPECT_FALSE(ui::kept_aside_badge(list[4], ConfigMode::Stats)) << "off while it waits";

  const ui::DeleteQuestion q = ui::delete_question(list[3], list);
  EXPECT_EQ(q.title, "Delete Hud?");
  for (const char* what : {"the only one", "2.0 KB", "earlier version of Hud", "trash"})
    EXPECT_NE(q.text.find(what), std::string::npos) << what << " in " << q.text;
}

TEST(ModsPageRows, TheRunningGameHoldsThePage) {
  EXPECT_FALSE(mods_page_lock(false).locked);
  const ModsPageLock lock = mods_page_lock(true);
  EXPECT_TRUE(lock.locked);
  EXPECT_EQ(lock.title, "Deadlock is running");
  EXPECT_NE(lock.text.find("Close Deadlock before switching mods"), std::string::npos);
}

}  // namespace
}  // namespace vv
