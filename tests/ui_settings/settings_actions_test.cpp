// The Settings window's own actions: those that change only the settings, the window and the
// mods state, and send commands; the file choice queue and the dialog tools' arguments.
#include <gtest/gtest.h>


#include <filesystem>

#include "src/ui/settings/file_dialog.h"
#include "src/ui/settings/settings_action_run.h"
#include "tests/support/files.h"
#include "tests/support/ports_kit.h"
#include "tests/support/settings_writes.h"

namespace vv {
namespace {

namespace fs = std::filesystem;
using K = SettingsActionKind;
using test::SettingsWrites;

// Scripts the file dialog only: it gives the set answer and keeps each title and filter, so a test
// can also count how often it was asked.
class ScriptedDialog : public FileDialog {
 public:
  FileChoice open_file(const std::string& title, const FileFilter& filter) override {
    asked.emplace_back(title, filter);
    return answer;
  }
  FileChoice answer;
  std::vector<std::pair<std::string, FileFilter>> asked;
};

// Runs actions against real settings, window and mods state, with a kit that collects the commands
// sent. No backend answers them, so whatever waits for an answer keeps waiting through the whole
// test.
class OwnSettingsActions : public ::testing::Test {
 protected:
  // Each action in order, as the window runs them; every one is the window's own.
  void run(std::vector<SettingsAction> actions) {
    // Saving goes to a temporary folder and is checked on the spot, so a failed write fails the
    // test that caused it.
    const SettingsActionTargets own{settings, window, mods, kit.sender,
                                    [&] { EXPECT_TRUE(save_settings(data, settings)); }};
    // A true result means the window handled the action itself; false would fail the test.
    for (const SettingsAction& a : actions) EXPECT_TRUE(run_own_settings_action(own, a));
  }
  // Reads the settings back from disk, so it shows what was saved and not just what changed in
  // memory.
  AppSettings saved() const { return load_settings(data); }
  // Hands over the commands sent since the last call, so each batch in a test is counted from
  // zero.
  std::vector<BackendCommand> commands() { return kit.commands(); }
  template <class C>
  std::vector<C> commands_of() {
    return kit.commands_of<C>();
  }
  std::vector<uint8_t> kinds() {
    std::vector<uint8_t> out;
    for (const auto& c : commands()) out.push_back(c.kind());
    return out;
  }

  testkit::TempDir tmp{"vv-own-settings-actions-"};
  // Initialised from tmp, so it must stay declared after it.
  fs::path data = tmp.path();
  test::PortsKit kit;
  AppSettings settings;
  SettingsState window;
  ModsState mods;
  ScriptedDialog dialog;
};

TEST_F(OwnSettingsActions, ApplyAndImportWithoutFolderReportAndWriteNothing) {
  for (const SettingsAction& action :
       {SettingsAction::apply_config_mode(ConfigMode::Default), SettingsAction::with_path(K::ImportVpk, "/tmp/x.vpk")}) {
    SettingsWrites writes;
    // Cleared for each action, so the second must set the message itself and cannot pass on the
    // first one's.
    window.message = {};
    run({action});
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(window.message, (StatusLine{0, "Deadlock folder is not configured."}));
    EXPECT_EQ(writes.count, 0);
  }
}

// Two presses in one batch and a third in a later one: the guard has to last between runs, not
// just within one, until the install is answered.
TEST_F(OwnSettingsActions, InstallPressedTwiceSendsOneInstall) {
  run({SettingsAction::plain(K::InstallTools), SettingsAction::plain(K::InstallTools)});
  run({SettingsAction::plain(K::InstallTools)});
  EXPECT_EQ(kinds(), std::vector<uint8_t>{commands::InstallTools::kKind});
  EXPECT_EQ(window.tool_install_status, "Starting Source2Viewer-CLI download...");
}

TEST_F(OwnSettingsActions, CommandsAndSavesOfTheOtherKinds) {
  // Set beforehand because the detect command has to carry both tool paths, not only the one being
  // changed.
  settings.blender_path = "/usr/bin/blender";
  // Without a Deadlock folder a mod switch does nothing.
  run({SettingsAction::set_mod_enabled("m1", true)});
  EXPECT_TRUE(commands().empty());
  // Unlike applying a preset or importing, a switch without a folder is silent: no command and no
  // message.
  EXPECT_TRUE(window.message.text.empty());

  run({SettingsAction::with_path(K::SetS2vCliPath, "/opt/cli"), SettingsAction::plain(K::CheckForUpdate)});
  auto cmds = commands();
  // The new CLI path is saved and also sent off for detection, so the two actions give two
  // commands.
  ASSERT_EQ(cmds.size(), 2u);
  const auto* detect = cmds[0].get_if<commands::DetectTools>();
  ASSERT_NE(detect, nullptr);
  EXPECT_EQ(detect->s2v_cli_path, fs::path("/opt/cli"));
  EXPECT_EQ(detect->blender_path, fs::path("/usr/bin/blender"));
  EXPECT_TRUE(cmds[1].get_if<commands::CheckForUpdate>()->manual);
  EXPECT_EQ(window.update_status_text, "Checking for updates...");
  EXPECT_EQ(saved().s2v_cli_path, "/opt/cli");

  settings.deadlock_dir = "/games/Deadlock";
  run({SettingsAction::set_mod_enabled("m1", false), SettingsAction::with_path(K::ImportVpk, "/tmp/x.vpk"),
       SettingsAction::with_path(K::SetPackZip, "/dl/Trimcore-pack.zip"),
       SettingsAction::with_path(K::SetFullPackZip, "/dl/Trimcore.zip"), SettingsAction::delete_mod("m2")});
  cmds = commands();
  // Five actions give three commands: the two zip paths are only saved, and the other three keep
  // their order.
  ASSERT_EQ(cmds.size(), 3u);
  ASSERT_NE(cmds[2].get_if<commands::DeleteMod>(), nullptr);
  EXPECT_EQ(cmds[2].get_if<commands::DeleteMod>()->mod_id, "m2");
  EXPECT_EQ(cmds[2].get_if<commands::DeleteMod>()->config.deadlock_dir, "/games/Deadlock");
  const auto* mod = cmds[0].get_if<commands::SetModEnabled>();
  ASSERT_NE(mod, nullptr);
  EXPECT_EQ(mod->mod_id, "m1");
  EXPECT_FALSE(mod->enabled);
  EXPECT_EQ(cmds[1].get_if<commands::ImportVpk>()->source_path, fs::path("/tmp/x.vpk"));
  // Only the commands about mods are counted. The detection and the update check sent earlier in
  // this test added nothing, or this would be 5.
  EXPECT_EQ(mods.commands_outstanding, 3) << "a quit waits for their answers";
  EXPECT_EQ(saved().trimcore_zip_path, "/dl/Trimcore-pack.zip");
  EXPECT_EQ(saved().trimcore_full_zip_path, "/dl/Trimcore.zip");
}

// The byte 0xFF is never valid UTF-8, so it is stored as the replacement character U+FFFD, whose
// bytes are EF BF BD. The stored text then no longer names the same file.
TEST_F(OwnSettingsActions, PathsAreStoredAsUnicodeText) {
  run({SettingsAction::with_path(K::SetPackZip, fs::path(std::string("/dl/bad\xff.zip")))});
  EXPECT_EQ(settings.trimcore_zip_path, "/dl/bad\xEF\xBF\xBD.zip");
}

// The three outcomes of a dialog: cancelled leaves everything alone, chosen appends the action,
// and unavailable asks for a typed path instead.
TEST_F(OwnSettingsActions, FileChoiceAppendsNothingOrPromptsForATypedPath) {
  std::vector<SettingsAction> items;
  std::optional<TypedPathPrompt> prompt;
  SettingsActionQueue queue(items, &dialog, &prompt);
  const FileFilter zip{"Trimcore zip", {"zip"}};

  dialog.answer = {FileChoice::Outcome::Cancelled, {}};
  queue.choose_file(K::SetPackZip, "Select", zip);
  EXPECT_TRUE(items.empty());
  EXPECT_FALSE(prompt);

  dialog.answer = {FileChoice::Outcome::Chosen, "/dl/p.zip"};
  queue.choose_file(K::SetPackZip, "Select", zip);
  EXPECT_EQ(items, std::vector<SettingsAction>{SettingsAction::with_path(K::SetPackZip, "/dl/p.zip")});

  dialog.answer = {FileChoice::Outcome::Unavailable, {}};
  queue.choose_file(K::SetFullPackZip, "Select", zip);
  // Still the one action from the step before: the prompt queues nothing until a path is typed.
  EXPECT_EQ(items.size(), 1u);
  ASSERT_TRUE(prompt);
  // The prompt keeps the kind and the filter, so the typed path can become the action the dialog
  // would have given.
  EXPECT_EQ(prompt->kind, K::SetFullPackZip);
  EXPECT_EQ(prompt->filter, zip);
  EXPECT_EQ(dialog.asked.size(), 3u);
}

TEST(FileDialogArgs, ZenityKdialogAndTheirAnswers) {
  const FileFilter vpk{"Source 2 VPK", {"vpk"}};
  const FileFilter any{"Executable", {}};
  EXPECT_EQ(zenity_open_args("Import", vpk),
            (std::vector<std::string>{"--file-selection", "--title=Import", "--file-filter=Source 2 VPK | *.vpk"}));
  // A filter without extensions adds no filter argument for zenity, while its label reads (*).
  EXPECT_EQ(zenity_open_args("Locate", any), (std::vector<std::string>{"--file-selection", "--title=Locate"}));
  EXPECT_EQ(kdialog_open_args("Import", vpk, "/home/u"),
            (std::vector<std::string>{"--title", "Import", "--getopenfilename", "/home/u", "Source 2 VPK (*.vpk)"}));
  EXPECT_EQ(filter_label(any), "Executable (*)");

  // Only the closing newline is taken off; spaces inside the path stay.
  EXPECT_EQ(read_dialog_answer(0, "/a b/c.vpk\n").path, fs::path("/a b/c.vpk"));
  EXPECT_EQ(read_dialog_answer(0, "/a b/c.vpk\n").outcome, FileChoice::Outcome::Chosen);
  EXPECT_EQ(read_dialog_answer(1, "").outcome, FileChoice::Outcome::Cancelled);
  // No exit code counts as cancelled even though a path was printed, and so does exit code 0 with
  // nothing but a newline.
  EXPECT_EQ(read_dialog_answer(std::nullopt, "/x\n").outcome, FileChoice::Outcome::Cancelled);
  EXPECT_EQ(read_dialog_answer(0, "\n").outcome, FileChoice::Outcome::Cancelled);
}

}  // namespace
}  // namespace vv
