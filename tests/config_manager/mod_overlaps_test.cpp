// A file is a listed mod's new version only where that is plain; where what the two hold cannot
// tell, the file waits out of the game, listed, until the player chooses; the choice is kept
// across a start, and never two versions are in the game.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "src/config_manager/config_modes.h"
#include "src/config_manager/mods_manifest.h"
#include "tests/config_manager/mods_folder.h"

namespace vv {
namespace {

namespace fs = std::filesystem;
using test::entry_paths;
using test::joined;
using test::ModsFolder;
using test::real_vpk;
using testkit::read_file;
using testkit::write_file;

class Overlaps : public ModsFolder {
 protected:
  // A fresh data folder and addons folder with `mod` adopted under pak40_dir.vpk and mounted by
  // Competitive; its slot there.
  std::string start_with(const std::string& mod) {
    fs::remove_all(paths_.data_dir);
    fs::remove_all(addons());
    write_file(paths_.bridge_dir / "vt_live_bridge.vpk", test::sample_bridge_vpk());
    write_file(addons() / "pak40_dir.vpk", mod);
    apply(ConfigMode::Competitive);
    return slot_of(mod);
  }
  std::string slot_of(const std::string& bytes) const {
    for (const auto& e : fs::directory_iterator(addons()))
      if (read_file(e.path()) == bytes) return e.path().filename().string();
    return {};
  }
  // The listed entry whose stash copy holds these bytes.
  std::optional<ManagedMod> entry(const std::string& bytes) const {
    for (const ManagedMod& m : load_mods_manifest(paths_.mods_manifest_path).mods)
      if (stashed(m.filename) == bytes) return m;
    return std::nullopt;
  }
};

// A mod M listed and mounted, then a file F put in under M's own name, a fresh name, or written
// over the file the program placed for M, then Competitive: F is M's new version (M kept as the
// earlier version, off), a mod of its own (both on), or waits (M as it was, F listed, off, out of
// the game, naming M and what they share). Each threshold has a case on either side.
TEST_F(Overlaps, WhatTheFileHoldsDecidesAndTheRestWaits) {
  enum class Where { OwnName, FreshName, OverSlot };
  enum class Outcome { NewVersion, OwnMod, Waits };
  const auto hud = [](int from, int n) { return entry_paths("panorama/layout/hud", from, n); };
  struct Case {
    const char* what;
    std::vector<std::string> mod, file;
    Where where;
    Outcome want;
    uint64_t shared = 0;  // what a waiting file shares
  } cases[] = {
      {"an add-on under its main mod's name: 3 of its 5 files the 30-file mod's", hud(0, 30),
       joined(hud(0, 3), entry_paths("panorama/images/addon", 0, 2)), Where::OwnName, Outcome::Waits, 3},
      {"an update keeping 9 of 20 paths under its own name", hud(0, 20), hud(11, 20), Where::OwnName, Outcome::Waits, 9},
      {"an update keeping 9 of 20 paths written over its slot file", hud(0, 20), hud(11, 20), Where::OverSlot,
       Outcome::NewVersion},
      {"an update keeping 9 of 20 paths under a fresh name", hud(0, 20), hud(11, 20), Where::FreshName, Outcome::Waits, 9},
      {"an update keeping 11 of 20 paths under a fresh name", hud(0, 20), hud(9, 20), Where::FreshName,
       Outcome::NewVersion},
      {"an update keeping 10 of 20 paths, half, under its own name", hud(0, 20), hud(10, 20), Where::OwnName,
       Outcome::Waits, 10},
      {"an update keeping 11 of 20 paths, half of its 22, under a fresh name", hud(0, 20), hud(9, 22),
       Where::FreshName, Outcome::Waits, 11},
      {"an update keeping 11 of 20 paths and adding 30 under its own name", hud(0, 20), hud(9, 41), Where::OwnName,
       Outcome::NewVersion},
      {"an update keeping 11 of 20 paths and adding 30 under a fresh name", hud(0, 20), hud(9, 41), Where::FreshName,
       Outcome::Waits, 11},
      {"two skins for one hero: the model's 2 paths of 6 each", joined(entry_paths("models/heroes/haze", 0, 2),
                                                                       entry_paths("materials/skin_a", 0, 4)),
       joined(entry_paths("models/heroes/haze", 0, 2), entry_paths("materials/skin_b", 0, 4)), Where::OwnName,
       Outcome::Waits, 2},
      {"another author's mod under its own name", hud(0, 20), entry_paths("sounds/other", 0, 20), Where::OwnName,
       Outcome::OwnMod},
      {"another author's mod written over its slot file", hud(0, 20), entry_paths("sounds/other", 0, 20),
       Where::OverSlot, Outcome::OwnMod},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string mod = real_vpk(c.mod, "mod"), file = real_vpk(c.file, "file");
    const std::string slot = start_with(mod);
    ASSERT_FALSE(slot.empty());
    if (c.where == Where::OverSlot) {
      write_file(addons() / slot, file);  // the player's copy over the program's file
      start_up();
    } else {
      apply(ConfigMode::Stats);
      write_file(addons() / (c.where == Where::OwnName ? "pak40_dir.vpk" : "pak50_dir.vpk"), file);
    }
    auto r = apply_config_mode(input(ConfigMode::Competitive), paths_, env_);
    ASSERT_TRUE(r) << r.error();
    const std::optional<ManagedMod> m = entry(mod), f = entry(file);
    ASSERT_TRUE(m && f) << "both listed, their copies kept";
    switch (c.want) {
      case Outcome::NewVersion:
        expect_state(ConfigMode::Competitive, {file}, {mod}, r->mods);
        EXPECT_EQ(m->replaced_by, f->filename);
        EXPECT_FALSE(f->overlap);
        break;
      case Outcome::OwnMod:
        expect_state(ConfigMode::Competitive, {mod, file}, {}, r->mods);
        EXPECT_TRUE(m->replaced_by.empty() && !f->overlap);
        break;
      case Outcome::Waits:
        expect_state(ConfigMode::Competitive, {mod}, {file}, r->mods);
        EXPECT_TRUE(m->replaced_by.empty()) << "no mod is badged an earlier version by a guess";
        ASSERT_TRUE(f->overlap);
        EXPECT_EQ(f->overlap->mod, m->filename);
        EXPECT_EQ(f->overlap->shared, c.shared);
        EXPECT_EQ(f->overlap->entries, c.file.size());
        EXPECT_NE(r->message.find("waits out of the game until you choose"), std::string::npos) << r->message;
        break;
    }
  }
}

// A file that waits keeps waiting across starts and applies, cannot be switched on, and goes into
// the game only by the player's choice: as the new version (the mod's place and switch, the
// earlier one kept, off), or as a mod of its own beside it.
TEST_F(Overlaps, TheChoiceIsThePlayersAndIsKept) {
  const auto hud = [](int from, int n) { return entry_paths("panorama/layout/hud", from, n); };
  const std::string mod = real_vpk(hud(0, 20), "mod"), rework = real_vpk(hud(11, 20), "rework"),
                    addon = real_vpk(joined(hud(0, 3), entry_paths("panorama/images/addon", 0, 2)), "addon");
  start_with(mod);
  apply(ConfigMode::Stats);
  write_file(addons() / "pak40_dir.vpk", rework);
  apply(ConfigMode::Stats);
  start_up();
  expect_state(ConfigMode::Competitive, {mod}, {rework}, apply(ConfigMode::Competitive));
  ASSERT_TRUE(entry(rework)->overlap) << "still waiting after a start and another apply";

  auto refused = update_mod_enabled(paths_, entry(rework)->id, true, input(ConfigMode::Competitive), env_);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("waits for your choice"), std::string::npos) << refused.error();
  expect_state(ConfigMode::Competitive, {mod}, {rework}, apply(ConfigMode::Competitive));

  auto chosen = choose_mod_version(paths_, entry(rework)->id, true, input(ConfigMode::Stats), env_);
  ASSERT_TRUE(chosen) << chosen.error();
  EXPECT_TRUE(chosen->failure.empty()) << chosen->failure;
  expect_state(ConfigMode::Competitive, {rework}, {mod}, chosen->mods);
  EXPECT_EQ(entry(mod)->replaced_by, entry(rework)->filename);
  EXPECT_FALSE(entry(rework)->overlap);
  EXPECT_FALSE(choose_mod_version(paths_, entry(rework)->id, true, input(ConfigMode::Stats), env_))
      << "nothing waits any more";

  // An add-on of the new version: kept as a mod of its own, both in the game.
  write_file(addons() / "pak55_dir.vpk", addon);
  apply(ConfigMode::Competitive);
  ASSERT_TRUE(entry(addon) && entry(addon)->overlap);
  EXPECT_EQ(entry(addon)->overlap->mod, entry(rework)->filename);
  chosen = choose_mod_version(paths_, entry(addon)->id, false, input(ConfigMode::Stats), env_);
  ASSERT_TRUE(chosen) << chosen.error();
  expect_state(ConfigMode::Competitive, {rework, addon}, {mod}, chosen->mods);
  EXPECT_TRUE(entry(rework)->replaced_by.empty());
  EXPECT_TRUE(stash_is_listed());
}

// An import that overlaps a listed mod waits the same way; outside Competitive the choice changes
// the list alone.
TEST_F(Overlaps, AnImportThatOverlapsWaitsToo) {
  const auto hud = [](int from, int n) { return entry_paths("panorama/layout/hud", from, n); };
  const std::string mod = real_vpk(hud(0, 20), "mod"), rework = real_vpk(hud(11, 20), "rework");
  start_with(mod);
  apply(ConfigMode::Stats);
  write_file(root() / "downloads/pak40_dir.vpk", rework);
  auto r = import_vpk(paths_, root() / "downloads/pak40_dir.vpk", input(ConfigMode::Stats), env_);
  ASSERT_TRUE(r) << r.error();
  EXPECT_NE(r->message.find("shares 9 of its 20 files with pak40_dir.vpk"), std::string::npos) << r->message;
  expect_state(ConfigMode::Stats, {mod}, {rework}, r->mods);
  const auto before = mounted();
  auto chosen = choose_mod_version(paths_, entry(rework)->id, true, input(ConfigMode::Stats), env_);
  ASSERT_TRUE(chosen) << chosen.error();
  EXPECT_EQ(mounted(), before);
  expect_state(ConfigMode::Competitive, {rework}, {mod}, apply(ConfigMode::Competitive));
}

// A listed mod's identity that reads empty in the record (no hash, or no entry) is not trusted but
// read again from its stash copy: the mod's update is its new version, never mounted beside it.
TEST_F(Overlaps, AnIdentityThatReadsEmptyIsReadAgain) {
  const std::vector<std::string> paths = entry_paths("panorama/layout/hud", 0, 20);
  const std::string mod = real_vpk(paths, "mod"), update = real_vpk(paths, "update");
  for (const ModIdentity& empty : {ModIdentity{0, {}}, ModIdentity{20, {}}}) {
    SCOPED_TRACE(empty.entries);
    start_with(mod);
    apply(ConfigMode::Stats);
    AddonsRecord record = read_addons_record(paths_).value().value();
    for (StashChecksum& c : record.checksums)
      if (c.file == entry(mod)->filename) c.identity = empty;
    ASSERT_TRUE(save_addons_record(paths_, record));
    write_file(addons() / "pak50_dir.vpk", update);
    expect_state(ConfigMode::Competitive, {update}, {mod}, apply(ConfigMode::Competitive));
  }
}

}  // namespace
}  // namespace vv
