// The mod-manager operations the default backend services carry, on a fake game folder.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "src/config_manager/mods_manifest.h"
#include "src/backend/backend_service.h"
#include "tests/backend/service_kit.h"
#include "tests/support/records_test_util.h"
#include "tests/support/vpk_fixture/vpk_fixture.h"
#include "tests/support/zip_test_kit.h"

namespace vv {
namespace {

namespace fs = std::filesystem;
using testkit::write_file;
using testkit::read_file;
using testkit::TempDir;

// Calls the real operations directly, without the service context or its queue. The steps build on
// each other: the mode is applied, a mod is imported into the same folder, and that mod is then
// switched off.
TEST(GameConfigCommands, DefaultServicesChangeTheFiles) {
  TempDir dir;
  const BackendServices services = default_backend_services();
  ASSERT_TRUE(services.mod_manager);
  const ModManagerOps& ops = *services.mod_manager;
  // An empty std::function would throw when called, so the three used here are checked first.
  ASSERT_TRUE(ops.apply_config_mode && ops.set_mod_enabled && ops.import_vpk);
  const ModManagerPaths paths = mod_manager_paths(dir.path() / "data");
  const fs::path deadlock = dir.path() / "Deadlock";
  write_file(deadlock / "game/citadel/gameinfo.gi", "SearchPaths\n{\nGame citadel\n}\n");

  std::string notice;
  auto applied = ops.apply_config_mode(paths, commands::ApplyConfigMode{{deadlock.string(), {}, {}, ConfigMode::Stats}}, notice);
  ASSERT_TRUE(applied) << applied.error();
  // The addons path is inserted as the first entry of the SearchPaths block, ahead of the existing
  // line, which stays as it was.
  EXPECT_EQ(read_file(deadlock / "game/citadel/gameinfo.gi"), "SearchPaths\n{\n\t\t\tGame\t\t\t\tcitadel/addons\nGame citadel\n}\n");

  write_file(dir.path() / "pak08_dir.vpk", test::sample_addon_vpk("mod"));
  auto imported =
      ops.import_vpk(paths, commands::ImportVpk{dir.path() / "pak08_dir.vpk", {deadlock.string(), {}, {}, ConfigMode::Stats}}, notice);
  ASSERT_TRUE(imported) << imported.error();
  ASSERT_EQ(imported->mods.size(), 1u);
  // The id is the source file's name with a user_ prefix, and the stash keeps the bytes under the
  // same name.
  EXPECT_EQ(imported->mods[0].id, "user_pak08_dir.vpk");
  EXPECT_EQ(read_file(paths.stashed_vpks_dir / "user_pak08_dir.vpk"), test::sample_addon_vpk("mod"));

  auto toggled = ops.set_mod_enabled(
      paths, commands::SetModEnabled{"user_pak08_dir.vpk", false, {deadlock.string(), {}, {}, ConfigMode::Stats}}, notice);
  ASSERT_TRUE(toggled) << toggled.error();
  EXPECT_FALSE(toggled->mods[0].enabled);
  // The switch has to be in the manifest on disk as well as in the returned list, since the next
  // command starts from the file.
  EXPECT_FALSE(load_mods_manifest(paths.mods_manifest_path).mods.at(0).enabled);
}


// The service context around the three commands, without the loop; the default services carry
// the real mod manager.
struct ConfigFolders {
  // Must stay ahead of deadlock and paths, whose initialisers use it.
  TempDir dir;
  fs::path deadlock = dir.path() / "Deadlock";
  ModManagerPaths paths = mod_manager_paths(dir.path() / "data");
  ConfigFolders() { write_file(deadlock / "game/citadel/gameinfo.gi", "SearchPaths\n{\nGame citadel\n}\n"); }
};

// The folders are the first base because the ServiceKit arguments use dir, paths and deadlock.
// Tests issue a command and then call outcome, which waits for the job and sums up its one answer
// as text.
struct ConfigKit : ConfigFolders, test::ServiceKit {
  ConfigKit() : ServiceKit(BackendStartArgs{nullptr, dir.path(), paths, {}, deadlock / "game/citadel/console.log", {}}) {}
  // Waits until every game-config job has answered (they run off the loop).
  void settle() {
    // Polls up to 5000 times with a sleep of at least 1 ms, so a stuck job fails after some
    // seconds instead of hanging the run.
    for (int i = 0; i < 5000 && ctx->loop.game_config.outstanding() != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // A failed assertion here returns from settle but not from the calling test, which then goes
    // on with whatever answers have come.
    ASSERT_EQ(ctx->loop.game_config.outstanding(), 0u);
  }
  // The one event: "mods: a,b", "failed: text" or "applied {mode}: a,b ({message})".
  std::string outcome() {
    // Jobs send their answers from outside the loop, so reading the events before settling could
    // miss one. Taking the events also empties the queue, so each call covers the commands since
    // the last one.
    settle();
    auto evs = events();
    if (evs.size() != 1) return fmt::format("{} events", evs.size());
    auto names = [](const std::vector<ManagedMod>& mods) {
      std::string out;
      for (const auto& m : mods) out += (out.empty() ? "" : ",") + m.id;
      return out;
    };
    if (auto* m = evs[0].get_if<backend_events::ModsChanged>())
      return "mods: " + names(m->mods) + (m->no_trash.empty() ? "" : " asked about " + m->no_trash_mod + ": " + m->no_trash);
    if (auto* f = evs[0].get_if<backend_events::ActionFailed>()) return "failed: " + f->message;
    if (auto* a = evs[0].get_if<backend_events::ConfigApplied>())
      return fmt::format("applied {}: {} ({})", static_cast<int>(a->mode), names(a->mods), a->message);
    return "other event";
  }
  // The mode is what the window would send, which need not be the mode the folder is in.
  commands::ImportVpk import(fs::path source, ConfigMode mode = ConfigMode::Stats) {
    return commands::ImportVpk{std::move(source), {deadlock.string(), {}, {}, mode}};
  }
};

// Uses the id for all three text fields, as the tests here tell mods apart by id alone.
ManagedMod named(std::string id) { return ManagedMod{id, id, id, true, false, false, 1}; }

// Replaces the mod manager with fakes that record each call and give a distinct answer, so the
// test sees both what a handler passed on and how it turned the answer into an event. A success
// becomes ConfigApplied or ModsChanged, and a failure becomes ActionFailed with the same text.
TEST(GameConfigCommands, HandlersSendWhatTheModManagerAnswers) {
  ConfigKit k;
  std::vector<std::string> calls;
  ModManagerOps fake;
  fake.apply_config_mode = [&](const ModManagerPaths& p, const commands::ApplyConfigMode& c, std::string&) -> Result<ConfigApplyOutcome> {
    // A dash stands for a command without a zip. The last value is true when the handler passed
    // the paths of this service context.
    calls.push_back(fmt::format("apply {} {} {}", static_cast<int>(c.config.mode), c.config.trimcore_zip_path.value_or("-"),
                                p.mods_manifest_path == k.paths.mods_manifest_path));
    if (c.config.mode == ConfigMode::Competitive) return fail("Vanilla gameinfo.gi backup not found.");
    return ConfigApplyOutcome{{named("a")}, "Applied"};
  };
  fake.set_mod_enabled = [&](const ModManagerPaths&, const commands::SetModEnabled& c, std::string&) -> Result<ModsAnswer> {
    calls.push_back(fmt::format("enable {} {}", c.mod_id, c.enabled));
    return ModsAnswer{{named(c.mod_id)}, {}};
  };
  fake.import_vpk = [&](const ModManagerPaths&, const commands::ImportVpk& c, std::string&) -> Result<ModsAnswer> {
    calls.push_back("import " + c.source_path.filename().string());
    return fail("Invalid VPK filename");
  };
  fake.delete_mod = [&](const ModManagerPaths&, const commands::DeleteMod& c, std::string&) -> Result<ModsAnswer> {
    calls.push_back(fmt::format("delete {}{}", c.mod_id, c.for_good ? " for good" : ""));
    // The first delete is answered with a no_trash text, which the event carries together with the
    // mod's id so that the window can ask. The second delete has for_good set and gets the plain
    // list.
    ModsAnswer out{{named("kept")}, {}};
    if (!c.for_good) out.no_trash = "no trash";
    return out;
  };
  fake.choose_mod_version = [&](const ModManagerPaths&, const commands::ChooseModVersion& c,
                                std::string&) -> Result<ModsAnswer> {
    calls.push_back(fmt::format("choose {} {}", c.mod_id, c.new_version));
    return ModsAnswer{{named(c.mod_id)}, {}};
  };
  k.svc.mod_manager = fake;

  k.command(BackendCommand(commands::ApplyConfigMode{{k.deadlock.string(), "pack.zip", {}, ConfigMode::Stats}}));
  EXPECT_EQ(k.outcome(), fmt::format("applied {}: a (Applied)", static_cast<int>(ConfigMode::Stats)));
  k.command(BackendCommand(commands::ApplyConfigMode{{k.deadlock.string(), {}, {}, ConfigMode::Competitive}}));
  EXPECT_EQ(k.outcome(), "failed: Vanilla gameinfo.gi backup not found.");
  k.command(BackendCommand(commands::SetModEnabled{"m", true, {k.deadlock.string(), {}, {}, ConfigMode::Stats}}));
  EXPECT_EQ(k.outcome(), "mods: m");
  k.command(BackendCommand(k.import(k.dir.path() / "x.vpk")));
  EXPECT_EQ(k.outcome(), "failed: Invalid VPK filename");
  k.command(BackendCommand(commands::DeleteMod{"old", {k.deadlock.string(), {}, {}, ConfigMode::Stats}}));
  EXPECT_EQ(k.outcome(), "mods: kept asked about old: no trash");
  k.command(BackendCommand(commands::DeleteMod{"old", {k.deadlock.string(), {}, {}, ConfigMode::Stats}, true}));
  EXPECT_EQ(k.outcome(), "mods: kept");
  k.command(BackendCommand(commands::ChooseModVersion{"new", true, {k.deadlock.string(), {}, {}, ConfigMode::Stats}}));
  EXPECT_EQ(k.outcome(), "mods: new");
  // outcome settles after each command, so no job is adding to calls while it is compared here.
  EXPECT_EQ(calls, (std::vector<std::string>{"apply " + std::to_string(static_cast<int>(ConfigMode::Stats)) + " pack.zip true",
                                             "apply " + std::to_string(static_cast<int>(ConfigMode::Competitive)) + " - true",
                                             "enable m true", "import x.vpk", "delete old", "delete old for good",
                                             "choose new true"}));
  // Seven commands give seven repaints, so the two failures ask for one as well.
  EXPECT_EQ(k.repaints(), 7);
}

// What the command's one open of the folder's record found goes with the answer, a failure's as
// well.
TEST(GameConfigCommands, TheOpenedFoldersNoticeGoesWithTheAnswer) {
  ConfigKit k;
  std::vector<std::string> calls;
  ModManagerOps fake;
  fake.set_mod_enabled = [&](const ModManagerPaths&, const commands::SetModEnabled& c,
                             std::string& notice) -> Result<ModsAnswer> {
    calls.push_back("enable " + c.mod_id);
    // The notice is an output parameter next to the result, which lets it reach the event even
    // when the operation fails, as the import below does.
    notice = "The mods list was rebuilt.";
    return ModsAnswer{{named(c.mod_id)}, {}};
  };
  fake.import_vpk = [&](const ModManagerPaths&, const commands::ImportVpk&, std::string& notice) -> Result<ModsAnswer> {
    calls.push_back("import");
    notice = "The mods list was rebuilt.";
    return fail("Invalid VPK filename");
  };
  k.svc.mod_manager = fake;
  k.command(BackendCommand(commands::SetModEnabled{"m", true, {k.deadlock.string(), {}, {}, ConfigMode::Stats}}));
  k.command(BackendCommand(k.import(k.dir.path() / "x.vpk")));
  // Both commands are queued before the wait, and the answers are then expected in the order of
  // the commands.
  k.settle();
  const std::vector<BackendEvent> answers = k.events();
  ASSERT_EQ(answers.size(), 2u);
  ASSERT_TRUE(answers[0].get_if<backend_events::ModsChanged>());
  EXPECT_EQ(answers[0].get_if<backend_events::ModsChanged>()->notice, "The mods list was rebuilt.");
  ASSERT_TRUE(answers[1].get_if<backend_events::ActionFailed>());
  EXPECT_EQ(answers[1].get_if<backend_events::ActionFailed>()->notice, "The mods list was rebuilt.");
  EXPECT_EQ(calls, (std::vector<std::string>{"enable m", "import"}));
}

// A long apply holds up neither the loop nor the order: a console-log command is answered while
// it runs, the next apply starts only after it, and the answers come in command order.
TEST(GameConfigCommands, AppliesRunOffTheLoopOneAtATimeInOrder) {
  ConfigKit k;
  // Guards calls and release, which the job's thread and the test's thread both use.
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  std::vector<std::string> calls;
  ModManagerOps fake;
  fake.apply_config_mode = [&](const ModManagerPaths&, const commands::ApplyConfigMode& c, std::string&) -> Result<ConfigApplyOutcome> {
    std::unique_lock lock(m);
    calls.push_back(fmt::format("start {}", static_cast<int>(c.config.mode)));
    cv.notify_all();
    // Competitive alone is held back. Default runs straight through, so if it were started too
    // early its lines would already be in calls.
    if (c.config.mode == ConfigMode::Competitive) cv.wait(lock, [&] { return release; });
    calls.push_back(fmt::format("end {}", static_cast<int>(c.config.mode)));
    return ConfigApplyOutcome{{}, "Applied"};
  };
  k.svc.mod_manager = fake;
  k.ctx->loop.live_state = default_log_watcher_state();

  k.command(BackendCommand(commands::ApplyConfigMode{{k.deadlock.string(), {}, {}, ConfigMode::Competitive}}));
  k.command(BackendCommand(commands::ApplyConfigMode{{k.deadlock.string(), {}, {}, ConfigMode::Default}}));
  k.command(BackendCommand(commands::ResetLiveView{}));
  {
    std::unique_lock lock(m);
    // Waits until the first apply is really running; otherwise the reset could be answered before
    // there was anything to hold it up.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return !calls.empty(); }));
  }
  std::vector<BackendEvent> during = k.events();
  // The reset was sent last but is the one command answered so far, as both applies are still
  // outstanding.
  ASSERT_EQ(during.size(), 1u);
  EXPECT_TRUE(during[0].get_if<backend_events::LiveSnapshot>()) << "answered while the apply runs";
  {
    std::lock_guard lock(m);
    // Competitive is 1 and Default is 0. The single entry shows that the second apply has not
    // started.
    EXPECT_EQ(calls, std::vector<std::string>{"start 1"});
    // Set under the lock so that the waiting job cannot test the condition and fall asleep between
    // the change and the notification.
    release = true;
  }
  cv.notify_all();
  k.settle();
  // An overlap would put start 0 ahead of end 1.
  EXPECT_EQ(calls, (std::vector<std::string>{"start 1", "end 1", "start 0", "end 0"}));
  std::vector<ConfigMode> answered;
  for (const BackendEvent& e : k.events())
    if (auto* a = e.get_if<backend_events::ConfigApplied>()) answered.push_back(a->mode);
  EXPECT_EQ(answered, (std::vector<ConfigMode>{ConfigMode::Competitive, ConfigMode::Default}));
}

// A new addon is read by the check before any change takes it: a change sent while the check runs
// waits for its answer, and finds the addon known.
TEST(GameConfigCommands, ANewAddonIsCheckedBeforeAChangeTakesIt) {
  ConfigKit k;
  // Placed in the addons folder directly, not imported, so the manifest does not know it until the
  // check reads it.
  write_file(k.deadlock / "game/citadel/addons/pak05_dir.vpk", test::sample_addon_vpk("dropped in"));
  const ConfigModeInput config{k.deadlock.string(), {}, {}, ConfigMode::Stats};
  k.command(BackendCommand(commands::CheckGameFolder{config}));
  // Sent without waiting for the check, so the order of the answers depends on the queue and not
  // on the test.
  k.command(BackendCommand(commands::ApplyConfigMode{config}));
  k.settle();
  std::vector<std::string> answers;
  for (const BackendEvent& e : k.events()) {
    if (auto* checked = e.get_if<backend_events::GameFolderChecked>()) {
      answers.push_back("checked");
      ASSERT_EQ(checked->mods.managed_mods.size(), 1u);
      // The check answers after it has finished reading the archive, so the mod is no longer
      // marked as being checked.
      EXPECT_FALSE(checked->mods.managed_mods[0].checking);
      EXPECT_EQ(checked->mods.managed_mods[0].unreadable, "");
    } else if (auto* applied = e.get_if<backend_events::ConfigApplied>()) {
      answers.push_back("applied");
      ASSERT_FALSE(applied->mods.empty());
      // The apply lists the addon under its custom_ name, the prefix for files found in the game
      // folder, as opposed to user_ for imported ones.
      EXPECT_EQ(applied->mods[0].filename, "custom_pak05_dir.vpk");
    }
  }
  EXPECT_EQ(answers, (std::vector<std::string>{"checked", "applied"}));
}

// Runs the real mod manager through the dispatch in one folder, so each step sees the files left
// by the one before. No mode is ever applied, and gameinfo.gi must therefore keep its first text
// to the end.
TEST(GameConfigCommands, ModCommandsChangeTheFiles) {
  ConfigKit k;
  // An unknown id still writes the manifest and sends the list.
  k.command(BackendCommand(commands::SetModEnabled{"nobody", false, {k.deadlock.string(), {}, {}, ConfigMode::Stats}}));
  // The list is empty, so nothing follows the colon.
  EXPECT_EQ(k.outcome(), "mods: ");
  EXPECT_TRUE(fs::exists(k.paths.mods_manifest_path));

  // The same bytes again add nothing; new bytes under the same name are a second mod, the
  // first keeping its bytes.
  EXPECT_EQ(read_file(k.deadlock / "game/citadel/gameinfo.gi"), "SearchPaths\n{\nGame citadel\n}\n");
  const fs::path source = k.dir.path() / "in" / "pak08_dir.vpk";
  write_file(source, test::sample_addon_vpk("first"));
  k.command(BackendCommand(k.import(source)));
  EXPECT_EQ(k.outcome(), "mods: user_pak08_dir.vpk");
  k.command(BackendCommand(k.import(source)));
  EXPECT_EQ(k.outcome(), "mods: user_pak08_dir.vpk");
  write_file(source, test::sample_addon_vpk("second"));
  k.command(BackendCommand(k.import(source)));
  // The name is taken by other bytes, so the new mod gets a 2_ after the user_ prefix and has its
  // own file in the stash.
  EXPECT_EQ(k.outcome(), "mods: user_2_pak08_dir.vpk,user_pak08_dir.vpk");
  EXPECT_EQ(read_file(k.paths.stashed_vpks_dir / "user_pak08_dir.vpk"), test::sample_addon_vpk("first"));
  EXPECT_EQ(read_file(k.paths.stashed_vpks_dir / "user_2_pak08_dir.vpk"), test::sample_addon_vpk("second"));

  // A bridge archive lands in the bridge folder; the folder had no mode applied (whatever the
  // window sent), so none is applied now.
  const fs::path bridge = k.dir.path() / "in" / "hud_dir.vpk";
  write_file(bridge, test::sample_bridge_vpk());
  k.command(BackendCommand(k.import(bridge, ConfigMode::Stats)));
  EXPECT_TRUE(k.outcome().starts_with("mods: "));
  // The archive is stored under a fixed name, whatever the source was called.
  EXPECT_TRUE(fs::is_regular_file(k.paths.bridge_dir / "vt_live_bridge.vpk"));
  EXPECT_FALSE(fs::exists(k.paths.stashed_vpks_dir / "user_hud_dir.vpk"));
  // Still the two imported mods: the bridge is not listed as one.
  EXPECT_EQ(load_mods_manifest(k.paths.mods_manifest_path).mods.size(), 2u);
  EXPECT_EQ(read_file(k.deadlock / "game/citadel/gameinfo.gi"), "SearchPaths\n{\nGame citadel\n}\n");
}

// Competitive active, Default clicked, a mod switched off before Default answered (the window
// still sending Competitive): the switch runs after Default, with Default, and the game folder
// ends in Default as the answers say.
TEST(GameConfigCommands, ASwitchQueuedBehindAnApplyRunsWithTheModeItLeft) {
  // The pack brings pak02 and the player's own addon lies at pak09. Applying Competitive puts the
  // addon's bytes at pak03. Default and the switch are then sent together, the switch still naming
  // Competitive.
  ConfigKit k;
  const fs::path pack = k.dir.path() / "pack.zip";
  zip_test::write_zip(pack, {{"game/citadel/addons/pak02_dir.vpk", "pack two"}});
  write_file(k.deadlock / "game/citadel/addons/pak09_dir.vpk", test::sample_addon_vpk("mod"));
  const auto input = [&](ConfigMode mode) { return ConfigModeInput{k.deadlock.string(), pack.string(), {}, mode}; };
  k.command(BackendCommand(commands::ApplyConfigMode{input(ConfigMode::Competitive)}));
  // Lets the first apply finish, so that the folder really is in Competitive before the two queued
  // commands.
  k.settle();
  ASSERT_EQ(read_file(k.deadlock / "game/citadel/addons/pak03_dir.vpk"), test::sample_addon_vpk("mod"));
  (void)k.events();

  k.command(BackendCommand(commands::ApplyConfigMode{input(ConfigMode::Default)}));
  // Names the mode the window last knew. Using it as sent would put the folder back into
  // Competitive after Default had been applied.
  k.command(BackendCommand(commands::SetModEnabled{"custom_pak09_dir.vpk", false, input(ConfigMode::Competitive)}));
  k.settle();
  std::vector<std::string> answers;
  for (const BackendEvent& e : k.events()) {
    if (auto* a = e.get_if<backend_events::ConfigApplied>()) answers.push_back(fmt::format("applied {}", static_cast<int>(a->mode)));
    if (e.get_if<backend_events::ModsChanged>()) answers.push_back("mods");
    if (auto* f = e.get_if<backend_events::ActionFailed>()) answers.push_back(f->message);
  }
  // One answer for each command, in order, and no failure text among them.
  EXPECT_EQ(answers, (std::vector<std::string>{fmt::format("applied {}", static_cast<int>(ConfigMode::Default)), "mods"}));
  // Empty because Default leaves no pack file here and the one mod is switched off. A switch run
  // with Competitive would have placed pak02 again.
  EXPECT_TRUE(fs::is_empty(k.deadlock / "game/citadel/addons"));
  EXPECT_FALSE(load_mods_manifest(k.paths.mods_manifest_path).mods.at(0).enabled);
}

// Three sources that cannot be imported. The missing file has a proper name and fails at the copy,
// while the root folder has no file name and a path ending in two dots does not name a file, so
// both are refused by name.
TEST(GameConfigCommands, ImportFailures) {
  ConfigKit k;
  k.command(BackendCommand(k.import(k.dir.path() / "missing.vpk")));
  const std::string missing = k.outcome();
  // Checks the start only, because the rest of the message is the system's own error text.
  EXPECT_TRUE(missing.starts_with("failed: Failed copying VPK: ")) << missing;
  k.command(BackendCommand(k.import(fs::path("/"))));
  EXPECT_EQ(k.outcome(), "failed: Invalid VPK filename");
  k.command(BackendCommand(k.import(k.dir.path() / "in" / "..")));
  EXPECT_EQ(k.outcome(), "failed: Invalid VPK filename");
}

// Without the mod manager nothing changes, and each command is answered so that no quit waits
// for it.
TEST(GameConfigCommands, WithoutTheModManagerEachCommandIsAnsweredAndNothingChanges) {
  ConfigKit k;
  // Empties the optional, which is how the handlers see that there is no mod manager.
  k.svc.mod_manager.reset();
  write_file(k.dir.path() / "pak08_dir.vpk", "mod");
  testing::internal::CaptureStderr();
  k.command(BackendCommand(commands::ApplyConfigMode{{k.deadlock.string(), {}, {}, ConfigMode::Stats}}));
  k.command(BackendCommand(commands::SetModEnabled{"m", true, {k.deadlock.string(), {}, {}, ConfigMode::Stats}}));
  k.command(BackendCommand(k.import(k.dir.path() / "pak08_dir.vpk")));
  // Three commands leave one line, since the report is written the first time a name is used in
  // the process.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Game config and mods are not built yet\n");
  // No settle is needed: the answers are there as soon as the commands return, as no job is
  // started.
  const std::vector<BackendEvent> answers = k.events();
  ASSERT_EQ(answers.size(), 3u);
  for (const BackendEvent& e : answers) {
    ASSERT_TRUE(e.get_if<backend_events::ActionFailed>());
    EXPECT_EQ(e.get_if<backend_events::ActionFailed>()->message, "Game config and mods are not built yet.");
  }
  EXPECT_EQ(k.repaints(), 3);
  // The data folder is made by the first real change, so its absence shows that the handlers did
  // not touch the disk.
  EXPECT_FALSE(fs::exists(k.paths.data_dir));
  EXPECT_EQ(read_file(k.deadlock / "game/citadel/gameinfo.gi"), "SearchPaths\n{\nGame citadel\n}\n");
}

}  // namespace
}  // namespace vv
