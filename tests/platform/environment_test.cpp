/*
 * Checks how the process's surroundings are read: environment variables, folders derived from
 * them, clocks, local time, the glibc heap tunable and thread names. Fakes with fixed input cover
 * the rules, and some tests then ask the real system as well. Those that call setenv change the
 * whole test process, so each removes or restores what it set. The heap restart is watched from
 * outside, by running a separate probe program and reading its output.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "src/platform/clock.h"
#include "src/platform/dirs.h"
#include "src/platform/environment.h"
#include "src/platform/heap_pages.h"
#include "src/platform/large_pages.h"
#include "src/platform/local_time.h"
#include "src/platform/process_name.h"
#include "src/platform/spawn.h"

namespace vv::platform {
namespace {

TEST(Environment, EmptyCountsAsPresent) {
  FakeEnvironment env({{"A", ""}, {"B", "x"}});
  EXPECT_EQ(env.get("A"), "");
  EXPECT_EQ(env.get("B"), "x");
  EXPECT_EQ(env.get("C"), std::nullopt);
  env.unset("B");
  EXPECT_EQ(env.get("B"), std::nullopt);

  ::setenv("VV_ENV_TEST_EMPTY", "", 1);
  EXPECT_EQ(process_environment().get("VV_ENV_TEST_EMPTY"), "");
  ::unsetenv("VV_ENV_TEST_EMPTY");
  // Asked again after the removal: a copy of the environment made once at first use would still
  // hold the variable here.
  EXPECT_EQ(process_environment().get("VV_ENV_TEST_EMPTY"), std::nullopt);
}

// A relative or empty path counts as unset: "rel" with HOME=/h gives /h/.local/share. The Deadlock
// folder hangs on HOME alone, so it ignores XDG_DATA_HOME and is nullopt without HOME.
TEST(Dirs, Table) {
  using Vars = std::map<std::string, std::string, std::less<>>;
  struct Case {
    Vars vars;
    std::string data, temp;
    std::optional<std::string> deadlock;
  } cases[] = {
      {{{"XDG_DATA_HOME", "/x/data"}, {"HOME", "/h"}, {"TMPDIR", "/t"}},
       "/x/data", "/t", "/h/.local/share/Steam/steamapps/common/Deadlock"},
      {{{"XDG_DATA_HOME", "rel"}, {"HOME", "/h"}, {"TMPDIR", "rel"}}, "/h/.local/share", "/tmp",
       "/h/.local/share/Steam/steamapps/common/Deadlock"},
      {{{"XDG_DATA_HOME", ""}, {"HOME", "/h"}, {"TMPDIR", ""}}, "/h/.local/share", "/tmp",
       "/h/.local/share/Steam/steamapps/common/Deadlock"},
      {{}, ".", "/tmp", std::nullopt},
  };
  for (const auto& c : cases) {
    FakeEnvironment env(c.vars);
    EXPECT_EQ(local_app_data_dir(env), c.data);
    EXPECT_EQ(temp_dir(env), c.temp);
    const auto dl = default_deadlock_dir(env);
    EXPECT_EQ(dl ? std::optional<std::string>(dl->string()) : std::nullopt, c.deadlock);
  }
}

TEST(Clock, SystemAndFake) {
  const auto& c = system_clock();
  EXPECT_GT(c.unix_seconds(), 1'600'000'000u);
  const auto a = c.monotonic();
  // Two readings may fall on the same tick, hence not strictly less.
  EXPECT_LE(a, c.monotonic());

  FakeClock f;
  f.set_unix_seconds(100);
  const auto m = f.monotonic();
  f.advance(std::chrono::milliseconds(2500));
  // 100 s plus 2.5 s is cut to 102 whole seconds, while the monotonic side keeps all 2500 ms.
  EXPECT_EQ(f.unix_seconds(), 102u);
  EXPECT_EQ(f.monotonic() - m, std::chrono::milliseconds(2500));
}

// Minutes wrap at both ends of the day: 300 s at offset -36000 is -35700 s, which a day later is
// 50700 s, or minute 845.
TEST(LocalTime, MinuteOfDayFollowsOffset) {
  struct Case {
    int32_t offset;
    uint64_t unix;
    uint16_t minute;
  } cases[] = {
      {0, 0, 0},
      {0, 86399, 1439},
      {3600, 0, 60},
      {-3600, 0, 1380},                  // the day before
      {19800, 20 * 3600 + 59, 1530 - 1440},  // +05:30 past midnight
      {-36000, 5 * 60, 1440 - 600 + 5},
  };
  for (const auto& c : cases) EXPECT_EQ(FakeLocalTime(c.offset).minute_of_day(c.unix), c.minute) << c.offset;

  const char* old_tz = std::getenv("TZ");
  // Copied because the setenv below may invalidate the pointer getenv returned.
  const std::optional<std::string> saved_tz = old_tz ? std::optional<std::string>(old_tz) : std::nullopt;
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  EXPECT_EQ(system_local_time().utc_offset_seconds(1'700'000'000), 0);
  EXPECT_EQ(system_local_time().minute_of_day(1'700'000'000), (1'700'000'000 % 86400) / 60);
  ::setenv("TZ", "XYZ-2", 1);
  ::tzset();
  // POSIX TZ offsets count westwards, so "XYZ-2" lies two hours east of UTC.
  EXPECT_EQ(system_local_time().utc_offset_seconds(1'700'000'000), 7200);
  if (saved_tz)
    ::setenv("TZ", saved_tz->c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
}

// An expected nullopt means the variable is left alone. The hugetlbx row shows that the whole name
// must match, not just its beginning.
TEST(HeapPages, TheTunableIsAddedOnceAndTheUsersOwnKept) {
  struct Case {
    std::optional<std::string_view> current;
    std::optional<std::string> expected;
  } cases[] = {
      {std::nullopt, "glibc.malloc.hugetlb=1"},
      {"", "glibc.malloc.hugetlb=1"},
      {"glibc.malloc.perturb=0", "glibc.malloc.perturb=0:glibc.malloc.hugetlb=1"},
      {"glibc.malloc.hugetlb=0", std::nullopt},  // the user's choice stands
      {"glibc.malloc.perturb=0:glibc.malloc.hugetlb=2", std::nullopt},
      {"glibc.malloc.hugetlbx=1", "glibc.malloc.hugetlbx=1:glibc.malloc.hugetlb=1"},
  };
  for (const Case& c : cases) EXPECT_EQ(tunables_with_large_page_heap(c.current), c.expected) << c.current.value_or("<unset>");
}

// The program restarts once with the tunable, then reads the environment as it was given; it is
// still listed under its file's name (cut to 15 bytes), not as "exe".
TEST(HeapPages, TheProgramRestartsWithTheTunableAndPutsTheEnvironmentBack) {
  if (!large_pages_on()) GTEST_SKIP() << "no large pages here: nothing restarts";
  struct Case {
    std::optional<std::string> given;
    std::string started, after;
  } cases[] = {
      {std::nullopt, "glibc.malloc.hugetlb=1", "<unset>"},
      {"glibc.malloc.perturb=0", "glibc.malloc.perturb=0:glibc.malloc.hugetlb=1", "glibc.malloc.perturb=0"},
      {"glibc.malloc.hugetlb=0", "glibc.malloc.hugetlb=0", "glibc.malloc.hugetlb=0"},  // no restart
  };
  for (const Case& c : cases) {
    SpawnOptions o;
    std::vector<std::string> args;
    // Without a given value the variable must be absent, not empty, so the probe is told to remove
    // any it inherits.
    if (c.given)
      o.env_overrides = {"GLIBC_TUNABLES=" + *c.given};
    else
      args = {"--tunables", "unset"};
    auto r = run_process(VV_HEAP_RESTART_PROBE, args, o);
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->exit_code, 0) << r->stderr_text;
    // The third line is the restart mark, which must be gone by the time the probe prints.
    EXPECT_EQ(r->stdout_text, c.started + "\n" + c.after + "\n<unset>\nplatform_heap_r\n") << c.given.value_or("<unset>");
  }
}

TEST(ProcessName, TheThreadTakesTheNameCutTo15Bytes) {
  const auto named = [](std::string_view name) {
    std::string comm;
    // A thread of its own keeps the test runner's name unchanged, and thread-self reads the name
    // of the thread that set it.
    std::thread([&] {
      set_process_name(name);
      std::getline(std::ifstream("/proc/thread-self/comm"), comm);
    }).join();
    return comm;
  };
  EXPECT_EQ(named(kProcessName), "veltrane-vada");
  EXPECT_EQ(named("veltrane-vada-helper"), "veltrane-vada-h");
}

}  // namespace
}  // namespace vv::platform
