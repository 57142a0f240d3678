#include "src/platform/spawn.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace vv::platform {
namespace {

const std::filesystem::path kEcho = VV_ARGV_ECHO;

std::string lines(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (auto p : parts) (out += p) += '\n';
  return out;
}

TEST(Spawn, PassesArgumentsVerbatim) {
  const std::vector<std::string> args = {"two words", "\"quoted\"", "a;b", "$HOME", "*", "it's", "", "back\\slash",
                                         "|", "`id`", "--not-a-flag-of-ours"};
  auto r = run_process(kEcho, args);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->exit_code, 0);
  std::string expected;
  for (const auto& a : args) expected += a + "\n";
  EXPECT_EQ(r->stdout_text, expected);
  EXPECT_EQ(r->stderr_text, "");
}

TEST(Spawn, StreamsStdinExitCodeEnvAndFolder) {
  SpawnOptions o;
  o.stdin_data = std::string(300000, 'z') + "\nend";  // more than a pipe holds
  o.env_overrides = {"VV_SPAWN_TEST=a b", "HOME=/nowhere"};
  o.working_dir = "/";
  auto r = run_process(kEcho, {"--stdin", "--env", "VV_SPAWN_TEST", "--env", "HOME", "--cwd", "--stderr", "oops",
                               "--exit", "3"},
                       o);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->exit_code, 3);
  EXPECT_EQ(r->stdout_text, *o.stdin_data + lines({"a b", "/nowhere", "/"}));
  EXPECT_EQ(r->stderr_text, "oops\n");
}

TEST(Spawn, OutputCapAndNoCapture) {
  SpawnOptions o;
  o.max_output_bytes = 5;
  o.stdin_data = "0123456789";
  auto r = run_process(kEcho, {"--stdin"}, o);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->stdout_text, "01234");

  SpawnOptions quiet;
  quiet.capture_stdout = false;
  auto q = run_process(kEcho, {"hidden"}, quiet);
  ASSERT_TRUE(q) << q.error();
  EXPECT_EQ(q->stdout_text, "");
  EXPECT_EQ(q->exit_code, 0);
}

TEST(Spawn, LeaksNoDescriptors) {
  const int leaky = ::open("/dev/null", O_RDONLY);  // no O_CLOEXEC on purpose
  ASSERT_GE(leaky, 0);
  auto r = run_process(kEcho, {"--fds"});
  ::close(leaky);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->stdout_text, "fds=0\n");
}

TEST(Spawn, TimeLimitKillsSleepingChild) {
  for (const bool capture : {true, false}) {
    SpawnOptions o;
    o.search_path = true;
    o.capture_stdout = o.capture_stderr = capture;
    o.time_limit = std::chrono::milliseconds(200);
    const auto start = std::chrono::steady_clock::now();
    auto r = run_process("sleep", {"30"}, o);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->timed_out) << capture;
    EXPECT_FALSE(r->exit_code);
    EXPECT_EQ(r->signal, SIGKILL);
    EXPECT_LT(took, std::chrono::seconds(20)) << capture;
  }
  // A child that ends in time is not marked.
  SpawnOptions o;
  o.time_limit = std::chrono::seconds(20);
  o.capture_stdout = o.capture_stderr = false;
  auto r = run_process(kEcho, {"--exit", "4"}, o);
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(r->timed_out);
  EXPECT_EQ(r->exit_code, 4);
}

TEST(Spawn, TimeLimitReachesTheProcessGroup) {
  // The shell's background child keeps stdout open; killing only the shell would leave it.
  SpawnOptions o;
  o.time_limit = std::chrono::milliseconds(200);
  const auto start = std::chrono::steady_clock::now();
  auto r = run_process("/bin/sh", {"-c", "sleep 30 & wait"}, o);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->timed_out);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST(Spawn, PathSearchOnlyWhenAsked) {
  SpawnOptions o;
  o.search_path = false;
  auto r = run_process("true", {}, o);
  EXPECT_FALSE(r);  // "true" in the current folder, which has none
  o.search_path = true;
  auto s = run_process("true", {}, o);
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->exit_code, 0);

  auto missing = run_process("/nonexistent/vv-no-such-program", {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Failed starting /nonexistent/vv-no-such-program: No such file or directory");

  EXPECT_TRUE(find_program("sh"));
  EXPECT_FALSE(find_program("vv-no-such-program-anywhere"));
  EXPECT_EQ(find_program(kEcho.string()), kEcho);
  EXPECT_FALSE(find_program("/etc/passwd"));  // not executable
}

TEST(Spawn, ArgumentWithNulIsRefused) {
  auto r = run_process(kEcho, {std::string("a\0b", 3)});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("NUL"), std::string::npos);
}

TEST(Spawn, DetachedChildRuns) {
  char tmpl[] = "/tmp/vv-detached-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::filesystem::path marker = std::filesystem::path(tmpl) / "ran";
  ASSERT_TRUE(spawn_detached("/bin/sh", {"-c", "echo x > \"$0\"", marker.string()}, false));
  for (int i = 0; i < 200 && !std::filesystem::exists(marker); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_TRUE(std::filesystem::exists(marker));
  std::filesystem::remove_all(tmpl);
  EXPECT_FALSE(spawn_detached("vv-no-such-program-anywhere", {}, true));
}

}  // namespace
}  // namespace vv::platform
