// A replay's hero exports that hang (the stand-in tool sleeps in a child of its shell) when the
// program ends: by its own quit, or at once by a crash or SIGINT. No tool, and nothing a tool
// started, is left running.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "src/backend/backend_thread.h"
#include "src/backend/model_tasks.h"
#include "src/platform/spawn.h"
#include "tests/support/fake_s2v.h"
#include "tests/support/files.h"
#include "tests/support/model_export_kit.h"

namespace vv::tools_at_quit_test {
namespace {

namespace fs = std::filesystem;

// The hero exports logged so far.
size_t hero_exports(const fs::path& log) {
  size_t n = 0;
  for (const std::string& path : model_export_kit::exported_paths(log)) n += path.starts_with("models/heroes/");
  return n;
}

// The processes whose environment holds `entry`.
int processes_with(const std::string& entry) {
  int found = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    std::ifstream in(e.path() / "environ", std::ios::binary);
    const std::string env((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (env.find(entry + '\0') != std::string::npos) ++found;
  }
  return found;
}

bool none_left_within(const std::string& entry, std::chrono::seconds limit) {
  for (auto deadline = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < deadline;
       std::this_thread::sleep_for(std::chrono::milliseconds(20)))
    if (processes_with(entry) == 0) return true;
  return false;
}

enum class End { Quit, Crash, Interrupt };

TEST(ToolsAtQuit, AHungHeroExportLeavesNoToolRunning) {
  testkit::TempDir tmp("vv_tools_at_quit_");
  std::vector<std::string> entries;
  for (int id = 1; id <= 6; ++id) entries.push_back(fmt::format("models/heroes/{0}/{0}.vmdl_c", id));
  const fs::path game = model_export_kit::make_game_dir(tmp.path(), entries);
  testkit::FakeToolScript script;
  script.log = tmp.path() / "s2v.log";
  script.exit_code = 1;  // the hero data and the pictures fail at once; the heroes' exports hang
  script.rules.push_back({.f_pattern = "models/heroes/*", .sleep_seconds = 600});
  const fs::path tool = testkit::write_fake_tool(tmp.path() / "s2v", script);

  for (End end : {End::Quit, End::Crash, End::Interrupt}) {
    const std::string mark = fmt::format("VV_TOOLS_AT_QUIT={}-{}", ::getpid(), static_cast<int>(end));
    fs::remove(script.log);
    const pid_t run = ::fork();
    if (run == 0) {
      const rlimit no_core{0, 0};
      (void)::setrlimit(RLIMIT_CORE, &no_core);
      ::putenv(const_cast<char*>(mark.c_str()));
      platform::end_children_on_fatal_signals();  // as the program's start does
      replay_jobs::LoadModels request{.deadlock_dir = game, .s2v_cli_path = tool};
      for (uint32_t id = 1; id <= 6; ++id) {
        HeroAsset hero;
        hero.id = id;
        hero.name = fmt::format("Hero {}", id);
        hero.class_name = fmt::format("hero_{}", id);
        request.heroes.push_back(hero);
      }
      auto [tx, rx] = make_channel<AssetEvent>();
      auto* runtime = new BackendRuntime;  // never destroyed: the program ends under it
      start_load_replay_models(*runtime, std::move(request), tmp.path() / "data", tx, nullptr);
      // Four exports hang (one per permit); the program ends while they do.
      for (int i = 0; i < 2000 && hero_exports(script.log) < 4; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (hero_exports(script.log) < 4) ::_exit(2);
      if (end == End::Crash) ::raise(SIGSEGV);
      if (end == End::Interrupt) ::raise(SIGINT);
      end_process(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(run, &status, 0), run);
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << "the exports never started";
    EXPECT_TRUE(none_left_within(mark, std::chrono::seconds(10))) << static_cast<int>(end);
  }
}

}  // namespace
}  // namespace vv::tools_at_quit_test
