/*
 * Tests the command line at two levels. The CliParse tests call parse_cli_arguments in process and
 * compare the returned action or error text. The CliProcess tests start the built binary through a
 * shell with run_app and judge its exit code, its two output streams and the files it leaves.
 * Where the data folder matters, XDG_DATA_HOME points below a temporary folder, so runs of one
 * test share a lock or a replay cache there. The last test depends on its order: a dump fills the
 * cache, later dumps read it, and only then is the demo damaged.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "src/core/version.h"
#include "src/main/cli.h"
#include "src/platform/folder_lock.h"
#include "src/records/json/json_reader.h"
#include "src/records/json/json_value.h"
#include "demo/io/reader.h"
#include "tests/support/demo_testkit/demo_builder.h"
#include "tests/support/demo_testkit/serializer_builder.h"
#include "tests/support/files.h"
#include "tests/support/synth_demo/demo_parts.h"
#include "tests/support/synth_demo/micro_match.h"
#include "tests/support/synth_demo/synth_demo.h"

namespace vv {
namespace {

// One row of the parser table. A row with an error text expects exactly that text; otherwise the
// arguments must yield a replay dump with the given times.
struct CliCase {
  std::vector<std::string> args;
  std::string error;            // empty: success
  // The default lets error rows leave the times out; they are not looked at there.
  std::vector<float> times{};   // expected times of a dump action
};

TEST(CliParse, ArgumentTable) {
  // The success rows fix the number rules: without --times the dump uses 120, 600, 1200 and 1800;
  // blanks around an entry are dropped; order and duplicates stay, so "5,5" gives two entries.
  // Times are floats, so "1e-50" underflows to 0 and is accepted, while "1e39" exceeds the largest
  // float, about 3.4e38, and is rejected as not finite. Hex is no number here, and a blank inside
  // an entry, as in "5 6", is an error.
  const std::vector<CliCase> cases = {
      {{"--dump-replay-state"}, "Missing <path_to_dem> after --dump-replay-state"},
      {{"--dump-replay-state", "   "}, "Missing <path_to_dem> after --dump-replay-state"},
      {{"--dump-replay-state", "--times", "5"}, "Missing <path_to_dem> after --dump-replay-state"},
      {{"--dump-replay-state", "a.dem"}, "", {120, 600, 1200, 1800}},
      {{"--dump-replay-state", "-a.dem"}, "", {120, 600, 1200, 1800}},
      {{"--times", "60", "--dump-replay-state", "a.dem"}, "", {60}},
      {{"--dump-replay-state", "a.dem", "--times", "60"}, "", {60}},
      {{"--dump-replay-state", "a.dem", "--times", " 10, 20 ,30"}, "", {10, 20, 30}},
      {{"--dump-replay-state", "a.dem", "--times", "1e3"}, "", {1000}},
      {{"--dump-replay-state", "a.dem", "--times", "5,5"}, "", {5, 5}},
      {{"--dump-replay-state", "a.dem", "--times", "-0"}, "", {0}},
      {{"--dump-replay-state", "a.dem", "--times", ".5"}, "", {0.5}},
      {{"--dump-replay-state", "a.dem", "--times", "1e-50"}, "", {0}},
      {{"--dump-replay-state", "a.dem", "--times", "10,,20"}, "Empty timestamp in --times: '10,,20'"},
      {{"--dump-replay-state", "a.dem", "--times", "10,"}, "Empty timestamp in --times: '10,'"},
      {{"--dump-replay-state", "a.dem", "--times", " "}, "--times requires at least one timestamp"},
      {{"--dump-replay-state", "a.dem", "--times", "abc"}, "Invalid timestamp 'abc' in --times"},
      {{"--dump-replay-state", "a.dem", "--times", "5 6"}, "Invalid timestamp '5 6' in --times"},
      {{"--dump-replay-state", "a.dem", "--times", "0x10"}, "Invalid timestamp '0x10' in --times"},
      {{"--dump-replay-state", "a.dem", "--times", "-5"}, "Timestamp '-5' in --times must be finite and >= 0"},
      {{"--dump-replay-state", "a.dem", "--times", "NaN"}, "Timestamp 'NaN' in --times must be finite and >= 0"},
      {{"--dump-replay-state", "a.dem", "--times", "inf"}, "Timestamp 'inf' in --times must be finite and >= 0"},
      {{"--dump-replay-state", "a.dem", "--times", "1e39"}, "Timestamp '1e39' in --times must be finite and >= 0"},
      {{"--dump-replay-state", "a.dem", "--times", "1", "--times", "2"}, "Duplicate --times flag"},
      {{"--dump-replay-state", "a.dem", "--times"}, "Missing comma-separated timestamps after --times"},
      {{"--times", "5"}, "--times requires --dump-replay-state <path_to_dem>"},
      {{"--times", "5", "--dump-hideout-check"}, "--times cannot be used with --dump-hideout-check"},
      {{"--dump-hideout-check", "--times", "5"}, "--times cannot be used with --dump-hideout-check"},
      {{"--dump-hideout-check", "--dump-replay-state", "a.dem"},
       "Unexpected duplicate CLI action: --dump-replay-state"},
      {{"--dump-hideout-check", "--dump-hideout-check"}, "Unexpected duplicate CLI action: --dump-hideout-check"},
      {{"--dump-hideout-check", "--verbose"}, "Unknown CLI argument: --verbose\nRun veltrane-vada --help to see the options."},
      {{"--times=5"}, "Unknown CLI argument: --times=5\nRun veltrane-vada --help to see the options."},
      {{"--Dump-Hideout-Check"}, "Unknown CLI argument: --Dump-Hideout-Check\nRun veltrane-vada --help to see the options."},
      {{"-help"}, "Unknown CLI argument: -help\nRun veltrane-vada --help to see the options."},
      {{"--version=1"}, "Unknown CLI argument: --version=1\nRun veltrane-vada --help to see the options."},
  };
  // Rows are independent, but a failed ASSERT ends the whole test, so the rows after it are then
  // not tried.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // The parser gets only the arguments, without the program name.
    auto r = parse_cli_arguments(c.args);
    if (!c.error.empty()) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), c.error);
      // An error holds no action, so the checks below must not run for this row.
      continue;
    }
    ASSERT_TRUE(r.has_value()) << r.error();
    // Points into the variant held by r and is null when another action was parsed, which the next
    // line turns into a failure instead of a crash.
    auto* dump = std::get_if<DumpReplayStateAction>(&*r);
    ASSERT_NE(dump, nullptr);
    // Compares element by element, so order and count matter. The row for "-0" passes here because
    // -0 equals 0; its sign is checked in the next test.
    EXPECT_EQ(dump->times, c.times);
  }
}

TEST(CliParse, RoadsAndPathKeptVerbatim) {
  // No arguments at all is not an error: it selects the window.
  EXPECT_EQ(parse_cli_arguments({}).value(), CliAction{WindowAction{}});
  EXPECT_EQ(parse_cli_arguments({"--dump-hideout-check"}).value(), CliAction{DumpHideoutCheckAction{}});
  // The path keeps its outer blanks, since a file name may contain them. Only a path made of
  // nothing but blanks counts as missing, as the table above shows.
  auto r = parse_cli_arguments({"--dump-replay-state", " a b.dem "});
  ASSERT_TRUE(r);
  EXPECT_EQ(std::get<DumpReplayStateAction>(*r).path, " a b.dem ");
  auto neg0 = parse_cli_arguments({"--dump-replay-state", "a", "--times", "-0"});
  // Equality cannot tell -0 from 0, so the sign bit shows that the parsed value is stored without
  // being normalised.
  EXPECT_TRUE(std::signbit(std::get<DumpReplayStateAction>(*neg0).times[0]));
  // Help and version win over whatever else is there, help first.
  EXPECT_EQ(parse_cli_arguments({"--dump-replay-state", "--help"}).value(), CliAction{HelpAction{}});
  // The unknown "--bogus" would be an error by itself, yet help is found first, and it also beats
  // a --version that stands before it.
  EXPECT_EQ(parse_cli_arguments({"--bogus", "--version", "-h"}).value(), CliAction{HelpAction{}});
  // Version is likewise found before "x" is judged as a timestamp and before --times is refused
  // for lack of a dump.
  EXPECT_EQ(parse_cli_arguments({"--times", "x", "--version"}).value(), CliAction{VersionAction{}});
}

// What a finished run left behind: its exit code and the full text of both streams.
struct RunResult {
  int rc;
  std::string out, err;
};

// Runs the binary through the shell and waits for it. Both args and env are pasted into the
// command unquoted, so callers must quote paths themselves and may use shell syntax; env is a list
// of NAME=value words placed before the program and applies to this run alone. Output goes to
// files in a folder of its own, which is read before dir is destroyed.
RunResult run_app(const std::string& args, const std::string& env = "") {
  const testkit::TempDir dir("vv_cli_");
  // The program never reaches the machine's firewall from a test.
  std::string cmd = "VELTRANE_QA_FIREWALL=fake " + env + " '" VV_APP_BINARY "' " + args + " >'" + (dir / "o").string() + "' 2>'" +
                    (dir / "e").string() + "'";
  // The result is a wait status, not the exit code, hence WEXITSTATUS below.
  int status = std::system(cmd.c_str());
  return RunResult{WEXITSTATUS(status), testkit::read_file(dir / "o"), testkit::read_file(dir / "e")};
}

// Runs that must fail: each ends with code 1, prints nothing on standard output and gives one
// exact message on standard error. The demo files are built first, from an empty one to one whose
// header looks right but whose classes belong to another game.
TEST(CliProcess, StreamsAndExitCodes) {
  namespace fs = std::filesystem;
  const testkit::TempDir temp("vv_cli_files_");
  const fs::path& d = temp.path();
  testkit::write_file(d / "e.dem", "");
  // The length is given because the magic ends in a zero byte; without it the view would stop
  // after 7 bytes.
  testkit::write_file(d / "x.dem", std::string_view("PBDEMS2\0", 8));
  // A Counter-Strike 2 demo begins as a Deadlock one does; its header names its game folder.
  const char* cs2_directory = "C:\\Steam\\steamapps\\common\\Counter-Strike Global Offensive\\game\\csgo";
  demo::testkit::DemoBuilder cs2;
  cs2.command(demo::DEM_FileHeader, 0, synth::file_header_body("de_dust2", cs2_directory));
  // A header and a stop are enough here, because the expected message is drawn from the header's
  // game directory.
  cs2.command(demo::DEM_Stop, 0, {});
  cs2.write(d, "cs2.dem");
  // Counter-Strike 2's classes under a header that names Deadlock's folder.
  demo::testkit::DemoBuilder posing;
  // Without a directory argument the header body names Deadlock's folder, so the header alone
  // cannot give this file away.
  posing.command(demo::DEM_FileHeader, 0, synth::file_header_body("de_dust2"));
  demo::testkit::SerializerBuilder schema;
  // The two serializers exist only to carry their class names; a single integer field fills each
  // of them.
  for (const char* name : {"CCSGameRulesProxy", "CCSPlayerController"}) schema.serializer(name, {schema.field({"int32", "m_iTeamNum"})});
  posing.command(demo::DEM_SendTables, 0, schema.send_tables_body());
  // The class ids 0 and 1 tie the class list to the serializers sent just before.
  posing.command(demo::DEM_ClassInfo, 0, synth::class_info_body({{0, "CCSGameRulesProxy"}, {1, "CCSPlayerController"}}));
  posing.command(demo::DEM_SyncTick, 0, {});
  posing.command(demo::DEM_Stop, 0, {});
  posing.file_info();
  posing.command(demo::DEM_FileInfo, 0, synth::file_info_body(1.0f, 64));
  posing.write(d, "posing.dem");
  // An empty home folder keeps the search for a game installation from finding one on the machine
  // that runs the tests.
  fs::create_directories(d / "home");

  // The messages include the final newline. A row with an empty env inherits the test's own
  // environment. In the UTF-8 row the shell expands the printf into the single byte 0xFF, which
  // cannot occur in UTF-8.
  struct Case {
    std::string args, env, err;
  } cases[] = {
      {"--times 10,,20 --dump-replay-state a.dem", "", "Empty timestamp in --times: '10,,20'\n"},
      {"--dump-replay-state '" + d.string() + "'", "", "Replay path is not a file: " + d.string() + "\n"},
      {"--dump-replay-state '" + (d / "e.dem").string() + "'", "",
       "Replay file is empty (0 bytes): " + (d / "e.dem").string() + "\n"},
      {"--dump-replay-state '" + (d / "missing.dem").string() + "'", "",
       "Replay file not found: " + (d / "missing.dem").string() + "\n"},
      {"--dump-replay-state '" + (d / "x.dem").string() + "'", "XDG_DATA_HOME='" + (d / "data").string() + "'",
       "--dump-replay-state failed: Invalid Deadlock .dem file: parse error: file too small for demo header\n"},
      {"--dump-replay-state '" + (d / "cs2.dem").string() + "'", "XDG_DATA_HOME='" + (d / "data").string() + "'",
       "--dump-replay-state failed: This file is not a Deadlock replay. It was recorded by Counter-Strike 2. Its header "
       "names the game directory " + std::string(cs2_directory) + ".\n"},
      {"--dump-replay-state '" + (d / "posing.dem").string() + "'", "XDG_DATA_HOME='" + (d / "data").string() + "'",
       "--dump-replay-state failed: This file is not a Deadlock replay.\n"},
      {"--dump-hideout-check", "HOME='" + (d / "home").string() + "' XDG_DATA_HOME='" + (d / "data").string() + "'",
       "--dump-hideout-check failed: Deadlock installation directory not found\n"},
      {"$(printf '\\377')", "", "Command-line argument 1 is not valid UTF-8\n"},
      {"--bogus", "", "Unknown CLI argument: --bogus\nRun veltrane-vada --help to see the options.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    auto r = run_app(c.args, c.env);
    EXPECT_EQ(r.rc, 1);
    // Failures must leave standard output empty, so a script reading the dump never takes an error
    // for data.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  // The rows that set XDG_DATA_HOME name this folder, and none of those failed runs may create it,
  // not even those that opened a replay.
  EXPECT_FALSE(fs::exists(d / "data"));
}

// Help and version must work without a display and must not create the data folder. A help flag
// also wins over an action placed before it.
TEST(CliProcess, HelpAndVersionPrintAndExitZero) {
  const testkit::TempDir temp("vv_cli_help_");
  const std::string env = "XDG_DATA_HOME='" + (temp.path() / "data").string() + "' DISPLAY= WAYLAND_DISPLAY=";
  for (const std::string args : {"--help", "-h", "--dump-hideout-check --help"}) {
    auto r = run_app(args, env);
    EXPECT_EQ(r.rc, 0) << args;
    EXPECT_EQ(r.err, "") << args;
    // Only the first line is compared in full; the options are then searched for anywhere in the
    // text, so their descriptions can change freely.
    EXPECT_TRUE(r.out.starts_with("Usage: veltrane-vada [OPTION]...\n")) << r.out;
    for (const char* option : {"--dump-replay-state", "--times", "--dump-hideout-check", "-h, --help", "--version"})
      EXPECT_NE(r.out.find(option), std::string::npos) << option;
  }
  auto v = run_app("--version", env);
  EXPECT_EQ(v.rc, 0);
  // The number comes from the same constant the program is built with, so a new version needs no
  // edit here.
  EXPECT_EQ(v.out, fmt::format("veltrane-vada {}\n", kAppVersion));
  EXPECT_EQ(v.err, "");
  EXPECT_FALSE(std::filesystem::exists(temp.path() / "data"));
}

// Two processes must not work on one data folder at once. The test holds the lock first in its own
// process and then in a child that gets killed, and checks what another run does in both
// situations.
TEST(CliProcess, ASecondRunOnOneDataFolderTouchesNoStore) {
  namespace fs = std::filesystem;
  const testkit::TempDir temp("vv_cli_lock_");
  const fs::path& d = temp.path();
  // The program appends this name to XDG_DATA_HOME, so the lock taken here is the one the started
  // runs ask for.
  const fs::path data = d / "data" / "veltrane-live";
  // Eight bytes are too short for a demo header. That gives a run which gets past the lock an
  // error of its own, distinct from the lock's message.
  testkit::write_file(d / "x.dem", std::string_view("PBDEMS2\0", 8));
  const std::string env = "XDG_DATA_HOME='" + (d / "data").string() + "' HOME='" + (d / "home").string() + "'";
  const std::string dump = "--dump-replay-state '" + (d / "x.dem").string() + "'";
  // Lists everything under the data folder relative to d. Sorting is needed because directory
  // iteration has no defined order.
  const auto files_below = [&] {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(d / "data")) out.push_back(fs::relative(e.path(), d).string());
    std::sort(out.begin(), out.end());
    return out;
  };
  {
    // The block bounds the life of this lock: it has to be released at the closing brace, or the
    // child further down could not take it.
    auto held = platform::FolderLock::take(data);
    ASSERT_TRUE(held) << held.error().text;
    auto second = run_app(dump, env);
    // The refusal comes before the replay is read, otherwise the message would complain about the
    // short demo.
    EXPECT_EQ(second.rc, 1);
    EXPECT_EQ(second.err, "--dump-replay-state failed: Another Veltrane Vada is using " + data.string() +
                              ". Close it before starting a new one.\n");
    // The window road, here without a display to show its message: it ends before any store.
    auto window = run_app("", env + " DISPLAY= WAYLAND_DISPLAY=");
    EXPECT_EQ(window.rc, 1);
    // Just the folder and its lock file exist, so neither of the refused runs has created a store.
    EXPECT_EQ(files_below(), std::vector<std::string>({"data/veltrane-live", "data/veltrane-live/instance.lock"}));
  }

  // The lock of a run that was killed goes with it.
  int ready[2];
  // The pipe lets the child say when it has tried the lock; without it the parent could start its
  // run too early.
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  // The child must never return into the test framework. It keeps the lock by sleeping in pause
  // until the signal arrives, and the _exit after that skips the cleanup inherited from the
  // parent.
  if (holder == 0) {
    auto lock = platform::FolderLock::take(data);
    // The result travels as one byte, because a failed assertion in the child would not reach the
    // parent's test report.
    const char c = lock ? '1' : '0';
    (void)!::write(ready[1], &c, 1);
    ::pause();
    ::_exit(0);
  }
  char c = 0;
  // Blocks until the child has written, so from here on the lock is known to be held or known to
  // have failed.
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, '1');
  // Position 0 means the error text starts with this message; npos or a later position fails.
  EXPECT_EQ(run_app(dump, env).err.find("--dump-replay-state failed: Another Veltrane Vada"), 0u);
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  // SIGKILL lets no destructor run, and waitpid has returned, so the holder is certainly gone. The
  // same command now gets past the lock and fails on the short demo instead.
  EXPECT_EQ(run_app(dump, env).err,
            "--dump-replay-state failed: Invalid Deadlock .dem file: parse error: file too small for demo header\n");
}

// Follows one generated match from a fresh parse to its cached copy: first the dumped JSON, then
// the bytes of the cache file, and last the conditions under which the cache is used or dropped.
TEST(CliProcess, DumpOfASyntheticMatchThenFromItsCache) {
  namespace fs = std::filesystem;
  const testkit::TempDir temp("vv_cli_match_");
  const fs::path& d = temp.path();
  const fs::path dem = d / "4242_7.dem";
  auto scenario = synth::build_scenario("micro_match");
  ASSERT_TRUE(scenario) << scenario.error();
  testkit::write_file(dem, std::string_view(reinterpret_cast<const char*>(scenario->bytes.data()), scenario->bytes.size()));
  const std::string env = "XDG_DATA_HOME='" + (d / "data").string() + "'";
  // Two snapshots, 5 and 10 seconds into the recording; many of the match's events fall between
  // them, so they show a before and an after.
  const std::string dump = "--dump-replay-state '" + dem.string() + "' --times 5,10";
  auto parsed = run_app(dump, env);
  EXPECT_EQ(parsed.rc, 0);
  EXPECT_EQ(parsed.err, "");
  auto doc = json::parse_json_value(parsed.out);
  ASSERT_TRUE(doc) << doc.error();
  // A missing or non-numeric field becomes -1, a value no check here expects, so it shows up as a
  // failed comparison rather than a null access.
  auto number = [](const json::JsonValue* v) { return v && v->is_number() ? v->as_double() : -1.0; };
  // At 64 ticks a second, 710 / 64 = 11.09375, which a double holds exactly, so plain equality is
  // fine.
  EXPECT_EQ(number(doc->find("match_duration_s")), 11.09375);  // tick 710
  EXPECT_EQ(number(doc->find("game_start_time_s")), 2.0);
  // Builds a player entry as the dump should print it, so the list below is compared as a whole,
  // including order and field set.
  auto player = [](uint64_t slot, uint64_t hero, uint64_t team, const char* name) {
    return json::JsonValue::object({{"slot", json::JsonValue::from_unsigned(slot)},
                                    {"hero_id", json::JsonValue::from_unsigned(hero)},
                                    {"team", json::JsonValue::from_unsigned(team)},
                                    {"name", json::JsonValue::from_string(name)}});
  };
  ASSERT_TRUE(doc->find("players"));
  EXPECT_EQ(*doc->find("players"), json::JsonValue::array({player(0, 6, 2, "Birch"), player(1, 1, 2, "Cedar"),
                                                           player(2, 13, 3, "Ash"), player(3, 27, 3, "Dune")}));
  const json::JsonValue* snapshots = doc->find("snapshots");
  ASSERT_TRUE(snapshots && snapshots->items.size() == 2);
  const json::JsonValue& at5 = snapshots->items[0];
  // Snapshot times are asked for in recording time but reported in match time: 14 + 5 = 19.
  EXPECT_EQ(number(at5.find("match_time_s")), 19.0);  // the recording starts at match time 14 s
  EXPECT_EQ(number(at5.find("amber_souls")), 2500.0);
  EXPECT_EQ(number(at5.find("sapphire_souls")), 2500.0);
  const json::JsonValue* rows = at5.find("players");
  ASSERT_TRUE(rows && rows->items.size() == 4);
  // Slots 0 and 1 belong to one team, 2 and 3 to the other, so these add up to the team totals
  // above: 1200 + 1300 = 2500 and 1100 + 1400 = 2500.
  const double souls[] = {1200, 1300, 1100, 1400};
  // The controllers' maxima (Ash's controller sends none yet: its pawn's).
  const double max_hp[] = {770, 820, 700, 910};
  for (size_t k = 0; k < 4; ++k) {
    const json::JsonValue& row = rows->items[k];
    EXPECT_EQ(number(row.find("souls")), souls[k]) << k;
    EXPECT_EQ(number(row.find("hp")), 600.0);
    EXPECT_EQ(number(row.find("max_hp")), max_hp[k]) << k;
    EXPECT_EQ(number(row.find("level")), 5.0);
    const json::JsonValue* uv = row.find("pos_uv");
    ASSERT_TRUE(uv && uv->items.size() == 2);
    // Slot 1 alone stands off centre, which would expose rows that are swapped or share one
    // position.
    EXPECT_NEAR(uv->items[0].as_double(), k == 1 ? 0.75 : 0.5, 1e-5) << k;
    EXPECT_NEAR(uv->items[1].as_double(), 0.5, 1e-5) << k;
  }
  const json::JsonValue* minimap = at5.find("minimap");
  const json::JsonValue* camps = minimap ? minimap->find("camps") : nullptr;
  // The null fallback above lets a missing minimap fail here as an assertion.
  ASSERT_TRUE(camps && camps->items.size() == 1);
  const json::JsonValue& camp = camps->items[0];
  const json::JsonValue* origin = camp.find("origin");
  ASSERT_TRUE(origin && origin->items.size() == 3);
  for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(origin->items[k].as_double(), k == 2 ? 25.4 : 0.0, 1e-4);
  EXPECT_EQ(*camp.find("spawned"), json::JsonValue::from_bool(false));
  EXPECT_EQ(number(camp.find("next_spawn_time_s")), synth::kMicroMatchCampSpawns[0]);

  // The game messages: Birch (slot 0) buys, ranks up, damages and kills Dune (slot 3); Dune hits
  // the base guardian for 25. The damage series has a point at match time 14 s, then every 5 s.
  struct Row {
    // Names a snapshot by index (0 for 5 s, 1 for 10 s) and a player by slot, then the totals
    // expected there.
    size_t at, slot;
    double kills, deaths, assists, outgoing, incoming, series;
    std::vector<uint64_t> items;
  };
  // The series lengths follow from the points at 14, 19 and 24 s: two exist at match time 19 and
  // three at 24. The 70 damage is booked twice, as outgoing for slot 0 and as incoming for slot 3.
  const Row expected_rows[] = {
      {0, 0, 0, 0, 0, 0, 0, 2, {7001}}, {1, 0, 1, 0, 0, 70, 0, 3, {7001}}, {1, 1, 0, 0, 1, 0, 0, 3, {7002}},
      {1, 3, 0, 1, 0, double(synth::kMicroMatchBaseGuardianHit), 70, 3, {}},
  };
  for (const Row& r : expected_rows) {
    SCOPED_TRACE(fmt::format("snapshot {} slot {}", r.at, r.slot));
    const json::JsonValue* row = snapshots->items[r.at].find("players");
    ASSERT_TRUE(row && row->items.size() == 4);
    const json::JsonValue& p = row->items[r.slot];
    EXPECT_EQ(number(p.find("kills")), r.kills);
    EXPECT_EQ(number(p.find("deaths")), r.deaths);
    EXPECT_EQ(number(p.find("assists")), r.assists);
    EXPECT_EQ(number(p.find("outgoing_damage_total")), r.outgoing);
    EXPECT_EQ(number(p.find("incoming_damage_total")), r.incoming);
    EXPECT_EQ(number(p.find("damage_series_len")), r.series);
    std::vector<json::JsonValue> items;
    for (uint64_t id : r.items) items.push_back(json::JsonValue::from_unsigned(id));
    // Compared as a whole array, so an extra item or a different order fails too.
    EXPECT_EQ(*p.find("items"), json::JsonValue::array(items));
  }
  for (size_t k = 0; k < 2; ++k) {
    const json::JsonValue* abilities = snapshots->items[k].find("players")->items[0].find("abilities");
    ASSERT_TRUE(abilities && abilities->items.size() == 1);
    const json::JsonValue& a = abilities->items[0];
    EXPECT_EQ(number(a.find("slot")), 0.0);
    EXPECT_EQ(number(a.find("ability_id")), 1000.0);
    // The rank-up lies between the two snapshots, so the same ability goes from 1 to 2.
    EXPECT_EQ(number(a.find("rank")), k == 0 ? 1.0 : 2.0);
    EXPECT_EQ(number(a.find("cd_remaining_s")), 0.0);
  }
  const json::JsonValue& at10 = snapshots->items[1];
  // The kill in the table above counts for the killer's team.
  EXPECT_EQ(number(at10.find("amber_score")), 1.0);
  EXPECT_EQ(number(at10.find("sapphire_score")), 0.0);
  const json::JsonValue* camps10 = at10.find("minimap")->find("camps");
  ASSERT_TRUE(camps10 && camps10->items.size() == 1);
  EXPECT_EQ(*camps10->items[0].find("spawned"), json::JsonValue::from_bool(false));
  // The camp is still waiting, so its next spawn is the same absolute time as in the 5 s snapshot,
  // not a countdown.
  EXPECT_EQ(number(camps10->items[0].find("next_spawn_time_s")), synth::kMicroMatchCampSpawns[0]);
  const json::JsonValue* midboss = at10.find("minimap")->find("midboss");
  ASSERT_TRUE(midboss);
  EXPECT_EQ(*midboss->find("spawned"), json::JsonValue::from_bool(false));
  EXPECT_EQ(*midboss->find("alive"), json::JsonValue::from_bool(false));
  EXPECT_EQ(number(midboss->find("next_spawn_time_s")), synth::kMicroMatchCampSpawns[1]);

  // One lane minion throughout; the lane guardian and the base guardian stand at 5 s and have
  // fallen by 10 s.
  for (size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(k == 0 ? "t = 5" : "t = 10");
    const json::JsonValue* map = snapshots->items[k].find("minimap");
    ASSERT_TRUE(map);
    EXPECT_EQ(number(map->find("minions_count")), 1.0);
    const json::JsonValue* objectives = map->find("objectives");
    ASSERT_TRUE(objectives && objectives->items.size() == 2);
    struct Want {
      const char* kind;
      double team, hp, u, v;
    };
    // The order is part of the check, since objectives are matched by index. The health given is
    // that of the 5 s snapshot.
    const Want wants[] = {{"LaneGuardian", 3, 3000, 0.40699, 0.45350}, {"BaseGuardian", 2, 3225, 0.22098, 0.56976}};
    for (size_t j = 0; j < 2; ++j) {
      const json::JsonValue& o = objectives->items[j];
      EXPECT_EQ(*o.find("kind"), json::JsonValue::from_string(wants[j].kind));
      EXPECT_EQ(number(o.find("team")), wants[j].team);
      // Fallen objectives stay in the list with alive false and health 0, which is why the count
      // of two holds at both times.
      EXPECT_EQ(*o.find("alive"), json::JsonValue::from_bool(k == 0));
      EXPECT_EQ(number(o.find("hp")), k == 0 ? wants[j].hp : 0.0);
      const json::JsonValue* ouv = o.find("uv");
      ASSERT_TRUE(ouv && ouv->items.size() == 2);
      EXPECT_NEAR(ouv->items[0].as_double(), wants[j].u, 1e-4);
      EXPECT_NEAR(ouv->items[1].as_double(), wants[j].v, 1e-4);
    }
  }

  // The recording starts mid-match: Cedar's item, bought before it, is listed from its first
  // half second (this dump is served from the cache).
  auto early = run_app("--dump-replay-state '" + dem.string() + "' --times 0,0.5", env);
  ASSERT_EQ(early.rc, 0) << early.err;
  auto early_doc = json::parse_json_value(early.out);
  ASSERT_TRUE(early_doc) << early_doc.error();
  for (const json::JsonValue& snapshot : early_doc->find("snapshots")->items) {
    const json::JsonValue* rows = snapshot.find("players");
    ASSERT_TRUE(rows && rows->items.size() == 4);
    for (size_t k = 0; k < 4; ++k) {
      // Only Cedar, slot 1, holds something this early; the others must have an empty array, not a
      // missing field.
      const auto want = k == 1 ? json::JsonValue::array({json::JsonValue::from_unsigned(synth::kMicroMatchHeldItem)})
                               : json::JsonValue::array({});
      EXPECT_EQ(*rows->items[k].find("items"), want) << number(snapshot.find("time_s")) << " slot " << k;
    }
  }

  // Magic, source size and mtime, the match id present, then the map name.
  const std::string cache = testkit::read_file(d / "data/veltrane-live/replays/cache/4242_7_v10.vtr");
  // The fields read below end at byte 47: 33 for the fixed part, 4 for the name's length and 10
  // for the name.
  ASSERT_GT(cache.size(), 47u);
  // Reads eight bytes, lowest first. The cast to uint8_t matters where char is signed: 4242 is
  // 0x1092, stored as 92 10, and a sign-extended 0x92 would set all the higher bits.
  auto u64_at = [&](size_t at) {
    uint64_t v = 0;
    for (size_t k = 0; k < 8; ++k) v |= uint64_t(uint8_t(cache[at + k])) << (8 * k);
    return v;
  };
  // Kept to put the file's time back after the demo is overwritten further down.
  const auto mtime = fs::last_write_time(dem);
  EXPECT_EQ(cache.substr(0, 8), "VTRP0019");
  EXPECT_EQ(u64_at(8), scenario->bytes.size());
  // The cache stores seconds since the Unix epoch. The filesystem clock may count from another
  // epoch, so the value to compare comes from stat.
  struct stat st {};
  ASSERT_EQ(::stat(dem.c_str(), &st), 0);
  EXPECT_EQ(int64_t(u64_at(16)), int64_t(st.st_mtime));
  EXPECT_EQ(cache[24], 1);
  EXPECT_EQ(u64_at(25), 4242u);
  // A 32-bit length with the lowest byte first, here 10, followed by the name without a
  // terminator. The explicit 14 keeps the zero bytes in the literal.
  EXPECT_EQ(cache.substr(33, 14), std::string("\x0a\0\0\0dl_midtown", 14));

  // A damaged demo with its old size and mtime is served from the cache; once its mtime moves,
  // it is parsed again and fails.
  std::fstream(dem, std::ios::binary | std::ios::in | std::ios::out).write("\0\0\0\0\0\0\0\0", 8);
  // Overwriting the first 8 bytes kept the size but moved the time, so the time has to be restored
  // for the cache entry to match again.
  fs::last_write_time(dem, mtime);
  auto from_cache = run_app(dump, env);
  EXPECT_EQ(from_cache.rc, 0);
  // The demo no longer parses, so identical output can only come from the cache.
  EXPECT_EQ(from_cache.out, parsed.out);
  // The cached time has whole-second resolution; ten seconds is a change it can surely see.
  fs::last_write_time(dem, mtime + std::chrono::seconds(10));
  auto damaged = run_app(dump, env);
  // A stale entry is not used as a fallback: the parse error is reported and nothing is dumped.
  EXPECT_EQ(damaged.rc, 1);
  EXPECT_EQ(damaged.out, "");
  EXPECT_EQ(damaged.err,
            "--dump-replay-state failed: Invalid Deadlock .dem file: invalid demo file: magic bytes mismatch "
            "(expected PBDEMS2\\0, got [0, 0, 0, 0, 0, 0, 0, 0])\n");

  // The first bytes are still zeros, yet the message is about size, so the length is checked
  // before the magic.
  fs::resize_file(dem, 15);
  auto short_file = run_app("--dump-replay-state '" + dem.string() + "'", env);
  EXPECT_EQ(short_file.rc, 1);
  EXPECT_EQ(short_file.err,
            "--dump-replay-state failed: Invalid Deadlock .dem file: parse error: file too small for demo header\n");
}

}  // namespace
}  // namespace vv
