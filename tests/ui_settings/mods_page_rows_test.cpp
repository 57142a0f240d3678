// The mods page's words: the addons the game does not load, and the page held while it runs.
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

TEST(ModsPageRows, TheRunningGameHoldsThePage) {
  EXPECT_FALSE(mods_page_lock(false).locked);
  const ModsPageLock lock = mods_page_lock(true);
  EXPECT_TRUE(lock.locked);
  EXPECT_EQ(lock.title, "Deadlock is running");
  EXPECT_NE(lock.text.find("Close Deadlock before switching mods"), std::string::npos);
}

}  // namespace
}  // namespace vv
