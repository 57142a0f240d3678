// A mod is known by what it holds: two authors' mods under one file name are two mods, an
// author's update is the mod's new version (the earlier one kept, switched off, until the player
// deletes it), never two versions in the game, and the files the game never loads are named.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "src/config_manager/addons_record.h"
#include "src/config_manager/config_modes.h"
#include "src/config_manager/mod_identity.h"
#include "src/config_manager/mods_manifest.h"
#include "tests/config_manager/mods_folder.h"
#include "tests/support/records_test_util.h"

namespace vv {
namespace {

namespace fs = std::filesystem;
using test::mod_bytes;
using test::mod_version;
using test::ModsFolder;
using testkit::read_file;
using testkit::write_file;

// The entry whose stash copy holds these bytes.
const ManagedMod* holding(const std::vector<ManagedMod>& mods, const ModManagerPaths& paths, const std::string& bytes) {
  for (const ManagedMod& m : mods)
    if (read_file(paths.stashed_vpks_dir / m.filename) == bytes) return &m;
  return nullptr;
}

TEST(ModIdentity, TellsAnUpdateFromAnotherAuthorsMod) {
  std::vector<std::string> hud, update, other;
  for (int i = 0; i < 40; ++i) hud.push_back(fmt::format("panorama/layout/hud/part{}.vxml_c", i));
  update = hud;
  update.resize(30);  // the update dropped ten files and added five
  for (int i = 0; i < 5; ++i) update.push_back(fmt::format("panorama/images/hud/new{}.vtex_c", i));
  for (int i = 0; i < 40; ++i) other.push_back(fmt::format("models/heroes/skin/part{}.vmdl_c", i));
  const ModIdentity a = identity_of_paths(hud), b = identity_of_paths(update), c = identity_of_paths(other);
  using V = VersionVerdict;
  EXPECT_DOUBLE_EQ(shared_entries(a, b), 30);
  EXPECT_EQ(version_verdict(b, a), V::NewVersion);
  EXPECT_EQ(version_verdict(c, a, {true, true}), V::OtherMod) << "a name never makes two mods one";
  // A mod that takes one file of a large one overlaps it, under its name too: the player chooses.
  const ModIdentity one = identity_of_paths({hud[0]});
  EXPECT_EQ(version_verdict(one, a), V::Overlap);
  EXPECT_EQ(version_verdict(one, a, {true, false}), V::Overlap);
  EXPECT_EQ(version_verdict(one, a, {true, true}), V::NewVersion) << "written over the mod's own file";
  // Letter case and separators as the game folds them.
  EXPECT_EQ(version_verdict(identity_of_paths({"Scripts\\Mod.TXT"}), identity_of_paths({"scripts/mod.txt"})),
            V::NewVersion);

  // Past the sketch's size the shared count is estimated from an even sample of the paths.
  std::vector<std::string> big, big_update;
  for (int i = 0; i < 5000; ++i) big.push_back(fmt::format("materials/big/{}.vmat_c", i));
  big_update.assign(big.begin(), big.begin() + 4000);
  for (int i = 0; i < 1000; ++i) big_update.push_back(fmt::format("materials/big/new{}.vmat_c", i));
  const ModIdentity x = identity_of_paths(big), y = identity_of_paths(big_update);
  EXPECT_EQ(x.hashes.size(), kIdentitySketch);
  EXPECT_NEAR(shared_entries(x, y), 4000, 600);
  EXPECT_EQ(version_verdict(y, x), V::NewVersion);
  EXPECT_EQ(version_verdict(identity_of_paths(other), x, {true, false}), V::OtherMod);
  // An identity that reads empty is not trusted.
  EXPECT_TRUE(trusted_identity(a));
  EXPECT_TRUE(trusted_identity(x));
  EXPECT_FALSE(trusted_identity(ModIdentity{}));
  EXPECT_FALSE(trusted_identity(ModIdentity{40, {}}));
  EXPECT_FALSE(trusted_identity(ModIdentity{0, a.hashes}));
}

// Mod A kept (on, or off under Competitive), then another author's mod B copied in under A's own
// name or the slot A had, in each mode: two mods, A as it was, B on; nothing is taken as a new
// version.
TEST_F(ModsFolder, TwoAuthorsModsUnderOneNameAreTwoMods) {
  const std::string a = mod_bytes(1), b = mod_bytes(2);
  struct Case {
    ConfigMode mode;
    bool a_off;    // A switched off first
    bool at_slot;  // B under the slot A had under Competitive, else under A's own name
  } cases[] = {{ConfigMode::Stats, false, false},      {ConfigMode::Stats, false, true},
               {ConfigMode::Default, false, false},    {ConfigMode::Default, false, true},
               {ConfigMode::Competitive, true, false}, {ConfigMode::Competitive, true, true},
               {ConfigMode::Competitive, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("mode {}{}{}", static_cast<int>(c.mode), c.a_off ? ", A off" : "",
                             c.at_slot ? ", at its slot" : ""));
    fs::remove_all(paths_.data_dir);
    fs::remove_all(addons());
    write_file(paths_.bridge_dir / "vt_live_bridge.vpk", test::sample_bridge_vpk());
    write_file(addons() / "pak01_dir.vpk", a);
    apply(ConfigMode::Competitive);
    std::string slot;
    for (const auto& e : fs::directory_iterator(addons()))
      if (read_file(e.path()) == a) slot = e.path().filename().string();
    ASSERT_FALSE(slot.empty());
    apply(c.mode);
    if (c.a_off) toggle(id_of(a), false);
    write_file(addons() / (c.at_slot ? slot : "pak01_dir.vpk"), b);
    auto r = apply_config_mode(input(c.mode), paths_, env_);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->message.find("new version"), std::string::npos) << r->message;
    if (c.a_off) expect_state(c.mode, {b}, {a}, r->mods);
    else expect_state(c.mode, {a, b}, {}, r->mods);
    for (const ManagedMod& m : load_mods_manifest(paths_.mods_manifest_path).mods) EXPECT_TRUE(m.replaced_by.empty());
  }
}

// Three authors' pak01_dir.vpk one after another with Default between, alternating between two
// installs: three mods, each switched on, none lost.
TEST_F(ModsFolder, ThreeAuthorsOneAfterAnotherAcrossTwoInstalls) {
  const fs::path second = root() / "Library B/Deadlock";
  write_file(second / "game/citadel/gameinfo.gi", test::kGameinfo);
  fs::create_directories(second / "game/citadel/addons");
  const fs::path installs[] = {deadlock(), second, deadlock()};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ConfigModeInput in = input(ConfigMode::Default);
    in.deadlock_dir = installs[i].string();
    write_file(installs[i] / "game/citadel/addons/pak01_dir.vpk", mod_bytes(10 + i));
    auto r = apply_config_mode(in, paths_, env_);
    ASSERT_TRUE(r) << r.error();
  }
  EXPECT_EQ(listed(), (std::multiset<std::pair<std::string, bool>>{
                          {mod_bytes(10), true}, {mod_bytes(11), true}, {mod_bytes(12), true}}));
  EXPECT_TRUE(stash_is_listed());
  expect_state(ConfigMode::Competitive, {mod_bytes(10), mod_bytes(11), mod_bytes(12)}, {}, apply(ConfigMode::Competitive));
}

// The author's update copied in under the name the mod's addon had (its slot under Competitive)
// or its own name, while each mode stands: the mod's new version takes its place and its switch,
// the earlier version stays listed, switched off, never mounted beside it, until the player
// deletes it; the status names both as the player knows them.
TEST_F(ModsFolder, AnUpdateIsTheNewVersionAndTheEarlierOneStaysUntilDeleted) {
  const std::string v1 = mod_version(40, 1), v2 = mod_version(40, 2), other = mod_bytes(41);
  struct Case {
    ConfigMode mode;
    bool at_slot;  // else under the mod's own name
  } cases[] = {{ConfigMode::Competitive, true}, {ConfigMode::Stats, true},  {ConfigMode::Stats, false},
               {ConfigMode::Default, true},     {ConfigMode::Default, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", static_cast<int>(c.mode), c.at_slot ? "at its slot" : "under its name"));
    fs::remove_all(paths_.data_dir);
    fs::remove_all(addons());
    write_file(paths_.bridge_dir / "vt_live_bridge.vpk", test::sample_bridge_vpk());
    write_file(addons() / "pak40_dir.vpk", v1);
    write_file(addons() / "pak41_dir.vpk", other);
    apply(ConfigMode::Competitive);
    std::string slot;
    for (const auto& e : fs::directory_iterator(addons()))
      if (read_file(e.path()) == v1) slot = e.path().filename().string();
    ASSERT_FALSE(slot.empty());
    apply(c.mode);
    const std::string name = c.at_slot ? slot : "pak40_dir.vpk";
    write_file(addons() / name, v2);
    auto r = apply_config_mode(input(ConfigMode::Competitive), paths_, env_);
    ASSERT_TRUE(r) << r.error();
    EXPECT_NE(r->message.find(name + " in the addons folder is taken as the new version of pak40_dir.vpk"),
              std::string::npos)
        << r->message;
    expect_state(ConfigMode::Competitive, {v2, other}, {v1}, r->mods);
    const auto mods = load_mods_manifest(paths_.mods_manifest_path).mods;
    const ManagedMod* earlier = holding(mods, paths_, v1);
    const ManagedMod* newer = holding(mods, paths_, v2);
    ASSERT_TRUE(earlier && newer);
    EXPECT_EQ(earlier->replaced_by, newer->filename);
    EXPECT_EQ(newer->display_name, "pak40_dir.vpk");
    expect_state(ConfigMode::Stats, {v2, other}, {v1}, apply(ConfigMode::Stats));

    // Switched on, the earlier version takes the newer one's place: never two in the game.
    const std::string earlier_id = earlier->id, earlier_file = earlier->filename;
    expect_state(ConfigMode::Stats, {v1, other}, {v2}, toggle(earlier_id, true));
    expect_state(ConfigMode::Stats, {v2, other}, {v1}, toggle(newer->id, true));
    // Deleted by the player, it goes with its copy.
    auto deleted = delete_mod(paths_, earlier_id, input(ConfigMode::Stats), env_);
    ASSERT_TRUE(deleted) << deleted.error();
    EXPECT_FALSE(fs::exists(paths_.stashed_vpks_dir / earlier_file));
    expect_state(ConfigMode::Stats, {v2, other}, {}, deleted->mods);
    EXPECT_TRUE(stash_is_listed());
  }
  // A mod switched on is not deleted.
  EXPECT_FALSE(delete_mod(paths_, id_of(other), input(ConfigMode::Stats), env_));
  EXPECT_TRUE(fs::exists(paths_.stashed_vpks_dir / id_of(other)));
}

// An import of a mod's new version takes the old one's place in the game and its switch, the old
// one kept switched off; a new version copied into the addons folder under the imported mod's
// own name ("Cool Hud.vpk", a name the game never loads) is read, taken the same way and moved out.
TEST_F(ModsFolder, AnImportedModsNewVersionTakesItsPlace) {
  const std::string v1 = mod_version(50, 1), v2 = mod_version(50, 2), v3 = mod_version(50, 3);
  write_file(addons() / "pak41_dir.vpk", mod_bytes(41));
  apply(ConfigMode::Competitive);
  write_file(root() / "downloads/Cool Hud.vpk", v1);
  expect_state(ConfigMode::Competitive, {mod_bytes(41), v1}, {}, import(root() / "downloads/Cool Hud.vpk"));
  write_file(root() / "downloads2/Cool Hud.vpk", v2);
  auto r = import_vpk(paths_, root() / "downloads2/Cool Hud.vpk", input(ConfigMode::Competitive), env_);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->message, "Cool Hud.vpk is taken as the new version of Cool Hud.vpk: the earlier version stays in the "
                        "list, switched off.");
  expect_state(ConfigMode::Competitive, {mod_bytes(41), v2}, {v1}, r->mods);

  write_file(addons() / "Cool Hud.vpk", v3);
  auto applied = apply_config_mode(input(ConfigMode::Competitive), paths_, env_);
  ASSERT_TRUE(applied) << applied.error();
  expect_state(ConfigMode::Competitive, {mod_bytes(41), v3}, {v1, v2}, applied->mods);
  EXPECT_FALSE(fs::exists(addons() / "Cool Hud.vpk")) << "kept as the mod's new version, mounted at its slot";
  EXPECT_NE(applied->message.find("Cool Hud.vpk in the addons folder is taken as the new version of Cool Hud.vpk"),
            std::string::npos)
      << applied->message;
}

// Files the game never loads (a name that is no addon name, a browser's second download, a mod
// unzipped with its folder, a second addons folder in another case) are listed with why, left where
// they are by every mode, and never taken for a listed mod's new version unless they hold it.
TEST_F(ModsFolder, FilesTheGameNeverLoadsAreNamed) {
  write_file(addons() / "coolhud.vpk", mod_bytes(60));
  write_file(addons() / "pak05_dir (1).vpk", mod_bytes(61));
  write_file(addons() / "CoolMod/pak01_dir.vpk", mod_bytes(62));
  write_file(game() / "Addons/pak02_dir.vpk", mod_bytes(63));
  write_file(addons() / "readme.txt", "not a mod");
  const auto unloaded = [](const std::vector<ManagedMod>& rows) {
    std::vector<std::pair<std::string, NeverLoaded>> out;
    for (const ManagedMod& m : rows)
      if (m.never_loaded != NeverLoaded::No) out.emplace_back(m.filename, m.never_loaded);
    return out;
  };
  const std::vector<std::pair<std::string, NeverLoaded>> want{{"Addons/", NeverLoaded::OtherCaseFolder},
                                                              {"addons/CoolMod/", NeverLoaded::Folder},
                                                              {"addons/coolhud.vpk", NeverLoaded::NotAnAddonName},
                                                              {"addons/pak05_dir (1).vpk", NeverLoaded::SecondDownload}};
  for (ConfigMode mode : {ConfigMode::Stats, ConfigMode::Competitive, ConfigMode::Default}) {
    SCOPED_TRACE(static_cast<int>(mode));
    const auto rows = apply(mode);
    EXPECT_EQ(unloaded(rows), want);
    expect_state(mode, {}, {}, rows);
  }
  EXPECT_EQ(read_file(addons() / "coolhud.vpk"), mod_bytes(60));
  EXPECT_EQ(read_file(addons() / "CoolMod/pak01_dir.vpk"), mod_bytes(62));
}

}  // namespace
}  // namespace vv
