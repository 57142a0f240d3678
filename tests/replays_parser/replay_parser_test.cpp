/*
 * Turns demo bytes into .dem files in a temporary folder, runs parse_replay on them and checks the
 * timeline, the error or the ticks it reports. The bytes come from synthetic scenarios, from small
 * demos put together command by command and from a fuzz corpus read in place. Handlers derived
 * from ReplayTickHandler watch the parse; on_tick is const, so what they record sits in mutable
 * fields that the test reads after the parse returns. Class scanning, request building and
 * timeline finishing are called directly on hand-filled structs. The later tests parse the same
 * file with the one-thread option off and on and need equal results from both.
 */
#include "src/replays/parser/replay_parser.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <functional>

#include "demo/entity/field_decoder.h"
#include "demo/entity/serializer_bindings.h"
#include "demo/entity/serializers.h"
#include "src/platform/processors.h"
#include "src/replays/parser/class_requests.h"
#include "src/replays/parser/npc_tables.h"
#include "src/replays/parser/replay_loading.h"
#include "src/replays/parser/timeline_finish.h"
#include "demo/io/reader.h"
#include "demo/stream/command_walk.h"
#include "demo/stream/demo_stream.h"
#include "src/replays/replay_cache/replay_cache.h"
#include "demo/messages/net_messages.h"
#include "tests/support/demo_testkit/demo_builder.h"
#include "tests/support/demo_testkit/packet_writer.h"
#include "tests/support/demo_testkit/serializer_builder.h"
#include "tests/support/one_processor.h"
#include "tests/support/records_test_util.h"
#include "tests/support/synth_demo/demo_parts.h"
#include "tests/support/synth_demo/micro_match.h"
#include "tests/support/synth_demo/synth_demo.h"
#include "tests/support/replay_error_print.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

// Truncates, so a test can write one case after another to the same path with no bytes left over
// from a longer file. The stream closes when the function returns, so the parser that runs next
// finds the bytes on disk.
void put(const fs::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Each file here fails at a different early check, so each must get past the checks before its
// own: 15 bytes fail on size, 40 bytes with the wrong start fail on the magic, and a correct magic
// with no header command fails while the commands are read.
TEST(ReplayParser, OpenAndHeaderErrors) {
  testkit::TempDir dir;
  const std::vector<uint8_t> demo_magic = {'P', 'B', 'D', 'E', 'M', 'S', '2', 0};
  // No file header before the stop: a sync tick, then a stop at tick 5.
  std::vector<uint8_t> header_less = demo_magic;
  // Pads the magic to the 16 bytes that come before the first command. The commands that follow
  // are three bytes each: kind, tick and body size, the size being 0.
  header_less.resize(16, 0);
  header_less.insert(header_less.end(), {demo::DEM_SyncTick, 0, 0, demo::DEM_Stop, 5, 0});
  // Long enough to pass the size check, so the magic check is what refuses it. The expected text
  // prints the first eight bytes as numbers: P and K are 80 and 75, then 3, 4 and four of the
  // filling sevens.
  std::vector<uint8_t> zip = {'P', 'K', 3, 4};
  zip.resize(40, 7);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    ReplayErrorKind kind;
    std::string error;
  };
  // 15 bytes is one short of the 16-byte header, and the all-zero file has exactly 16, so the two
  // sit on either side of the size limit and get different kinds.
  const Case cases[] = {
      {"short.dem", std::vector<uint8_t>(15, 'P'), ReplayErrorKind::EndsInHeader,
       "Invalid Deadlock .dem file: parse error: file too small for demo header"},
      {"zip.dem", zip, ReplayErrorKind::NotDeadlock,
       "Invalid Deadlock .dem file: invalid demo file: magic bytes mismatch (expected PBDEMS2\\0, got [80, 75, 3, 4, 7, "
       "7, 7, 7])"},
      // A download that stopped before its first byte, in a file made at its full size.
      {"zeros.dem", std::vector<uint8_t>(16, 0), ReplayErrorKind::CutShort, zero_filled_replay_text(0)},
      {"noheader.dem", header_less, ReplayErrorKind::NoHeader,
       "Failed reading .dem header: parse error: DEM_FileHeader not found"},
  };
  for (const Case& c : cases) {
    put(dir.path() / c.name, c.bytes);
    auto got = parse_replay(dir.path() / c.name, dir.path(), std::nullopt, nullptr);
    // An assertion, because error() may be read only when the parse has failed.
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().kind, c.kind) << c.name;
    EXPECT_EQ(got.error().text, c.error) << c.name;
  }
  auto missing = parse_replay("/nonexistent/x.dem", dir.path(), std::nullopt, nullptr);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ReplayErrorKind::Missing);
  // The tail of this text is the system's own wording for a path that does not exist, so the
  // expectation is tied to platforms that word it this way.
  EXPECT_EQ(missing.error().text, "Failed opening /nonexistent/x.dem: IO error: No such file or directory");
}

// A download that stopped leaves the file cut anywhere: in the signon, in the stream, inside
// the file info the game writes last. Each is refused in the player's words.
TEST(ReplayParser, AFileCutShortSaysItEndsEarly) {
  testkit::TempDir dir;
  auto scenario = synth::build_scenario("micro_match");
  ASSERT_TRUE(scenario) << scenario.error();
  const std::vector<uint8_t>& whole = scenario->bytes;
  // The last length drops three bytes, so the file ends inside its final command rather than
  // between two commands.
  for (const size_t keep : {size_t{2000}, whole.size() / 2, whole.size() - 3}) {
    const fs::path dem = dir.path() / fmt::format("cut_{}.dem", keep);
    put(dem, std::vector<uint8_t>(whole.begin(), whole.begin() + std::ptrdiff_t(keep)));
    auto got = parse_replay(dem, dir.path(), std::nullopt, nullptr);
    ASSERT_FALSE(got) << keep;
    EXPECT_EQ(got.error().kind, ReplayErrorKind::CutShort) << keep;
    EXPECT_EQ(got.error().text, kReplayFileEndsEarly) << keep;
    // The place of a cut is the length of the file that is left, with no command or tick given: a
    // file cut to 2000 bytes reports byte 2000.
    EXPECT_EQ(got.error().place, ReplayErrorPlace{keep}) << keep;
  }
  // A download that stopped in a file made at its full size: zeros from there to the end, over
  // the file info or the header itself.
  for (const size_t from : {size_t{5}, size_t{2000}, whole.size() / 2, whole.size() - 20}) {
    // Works on a fresh copy, so the zeros of one round do not carry into the next and the file
    // keeps its full length.
    std::vector<uint8_t> zeroed = whole;
    std::fill(zeroed.begin() + std::ptrdiff_t(from), zeroed.end(), uint8_t{0});
    const fs::path dem = dir.path() / fmt::format("zeros_{}.dem", from);
    put(dem, zeroed);
    // Both reading paths must find the start of the zeros, since each goes through the file in its
    // own way.
    for (const bool one_thread : {false, true}) {
      auto got = parse_replay(dem, dir.path(), std::nullopt, nullptr, ReplayTickHandler{}, nullptr,
                              ReplayParseOptions{one_thread});
      ASSERT_FALSE(got) << from;
      EXPECT_EQ(got.error().kind, ReplayErrorKind::CutShort) << from << " " << got.error();
      ASSERT_TRUE(got.error().place) << from;
      // Together with the next check this lets the reported byte fall up to seven short of where
      // the zeros start: for 2000, anything from 1993 to 2000 passes. Adding 8 on the left avoids
      // from - 8, which would wrap around for the unsigned value 5.
      EXPECT_LE(got.error().place->byte, from);
      EXPECT_GT(got.error().place->byte + 8, from);
    }
  }
  // A file info that does not decode in a whole file is no cut.
  std::vector<uint8_t> damaged = whole;
  // Inverts the last byte, which belongs to the file info, and leaves the length alone. That
  // separates Damaged from CutShort: the same command fails in both, but here no bytes are
  // missing.
  damaged.back() ^= 0xFF;
  put(dir.path() / "damaged.dem", damaged);
  auto got = parse_replay(dir.path() / "damaged.dem", dir.path(), std::nullopt, nullptr);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, ReplayErrorKind::Damaged) << got.error();
  EXPECT_TRUE(got.error().text.starts_with("Failed reading .dem file info: ")) << got.error();
}

// One byte changed in a whole file: the error names the command it spoils (its kind, byte and
// tick), on both reading paths, and never takes the file for a download that stopped, not even
// when the byte makes a command run past the end of the file.
TEST(ReplayParser, ADamagedByteIsNamedWhereItIs) {
  testkit::TempDir dir;
  auto scenario = synth::build_scenario("micro_match");
  ASSERT_TRUE(scenario) << scenario.error();
  const std::vector<uint8_t>& whole = scenario->bytes;
  auto stream = demo::open_demo_stream(whole);
  ASSERT_TRUE(stream);
  // Starts just past the fixed header, where the first command begins.
  auto cursor = demo::demo_stream_at(*stream, demo::kDemoHeaderSize);
  ASSERT_TRUE(cursor);
  std::vector<demo::DemoCommand> packets;
  // Two levels of result: an empty outer value is a read error and ends the loop, while an outer
  // value holding nothing is the normal end of the commands.
  while (auto next = demo::next_demo_command(*cursor)) {
    if (!*next) break;
    if ((*next)->kind == demo::DEM_Packet) packets.push_back(**next);
  }
  // packets[400] is taken below, so there must be at least 401 entries.
  ASSERT_GT(packets.size(), 400u);
  struct Case {
    const char* what;
    // A reference into packets, which must therefore stay unchanged while the cases are in use.
    const demo::DemoCommand& command;
    size_t byte;  // the byte changed
    uint8_t value;
  };
  const demo::DemoCommand& mid = packets[400];
  const demo::DemoCommand& last = packets.back();
  // A body begins at end_offset - size, so the byte before that is the last one of the size
  // varint. Writing 0x7F there keeps the top bit clear, so the varint still ends at the same byte,
  // but its highest seven bits are now all ones. In a two-byte size those bits alone add 127 * 128
  // = 16256 bytes.
  const Case cases[] = {
      // The length at the start of its Snappy body.
      {"a packet's body", mid, size_t(mid.end_offset - mid.size), uint8_t(whole[mid.end_offset - mid.size] ^ 0xFF)},
      // The last byte of its size: the body would run past the end of the file.
      {"the last packet's size", last, size_t(last.end_offset - last.size - 1), 0x7F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = whole;
    // Guards the case itself: if the byte already had this value, the file would stay whole and
    // the parse would rightly succeed.
    ASSERT_NE(bytes[c.byte], c.value);
    bytes[c.byte] = c.value;
    const fs::path dem = dir.path() / "4242_9.dem";
    put(dem, bytes);
    for (const bool one_thread : {false, true}) {
      auto got = parse_replay(dem, dir.path(), std::nullopt, nullptr, ReplayTickHandler{}, nullptr,
                              ReplayParseOptions{one_thread});
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().kind, ReplayErrorKind::Damaged) << got.error();
      // The expected place comes from the undamaged file's walk, so it is the start of the spoiled
      // command and not the changed byte, which lies further in.
      EXPECT_EQ(got.error().place,
                (ReplayErrorPlace{c.command.byte_offset, demo::DEM_Packet, c.command.signed_tick()}))
          << got.error();
      // The text must carry the same byte and tick as the structured place, so that a reader of
      // the message and code using the place agree. The 7 is the number of DEM_Packet.
      EXPECT_NE(got.error().text.find(fmt::format("command 7 (packet) at byte {}, tick {}", c.command.byte_offset,
                                                  c.command.signed_tick())),
                std::string::npos)
          << got.error();
    }
  }
}

// Covers three small string rules: the map name taken from the header, the match id taken from the
// file name, and the map names accepted as a folder in the markers path.
TEST(ReplayParser, MapNamesMatchIdsAndTheMarkerPathGuard) {
  struct MapCase {
    std::optional<std::string> header;
    const char* expected;
  };
  // A missing name and the exact word START both become dl_midtown. Other names pass through with
  // their case kept, and "starting" shows that the whole word is compared, not its beginning.
  for (const MapCase& c : {MapCase{"START", "dl_midtown"}, MapCase{"dl_midtown", "dl_midtown"},
                           MapCase{std::nullopt, "dl_midtown"}, MapCase{"Midtown_test", "Midtown_test"},
                           MapCase{"DL_Midtown", "DL_Midtown"}, MapCase{"starting", "starting"}})
    EXPECT_EQ(normalize_replay_map_name(c.header), c.expected) << c.header.value_or("(none)");

  struct IdCase {
    const char* path;
    std::optional<uint64_t> id;
  };
  // The id is the number at the start of the file name, up to the underscore or the extension. A
  // leading plus is accepted and a minus is not. 18446744073709551616 is 2^64, one more than a
  // uint64_t holds, so it gives no id rather than a wrapped one.
  for (const IdCase& c : {IdCase{"/r/12345678_90123.dem", 12345678}, IdCase{"+42_x.dem", 42}, IdCase{"replay.dem", {}},
                          IdCase{"-5.dem", {}}, IdCase{"18446744073709551616_1.dem", {}}, IdCase{"/r/..", {}},
                          IdCase{"7.dem", 7}})
    EXPECT_EQ(replay_match_id_from_path(c.path), c.id) << c.path;

  // The map name becomes one folder of the path, so anything that could name another folder or a
  // drive is refused: an empty name, the dot names, either slash, a colon. Control characters are
  // refused as well.
  for (const char* bad : {"", ".", "..", "a/b", "a\\b", "c:d", "x\x01y"})
    EXPECT_FALSE(neutral_markers_path("/data", bad)) << bad;
  // The length 3 is given by hand because a view made from the bare literal would end at the zero
  // byte and test just "a".
  EXPECT_FALSE(neutral_markers_path("/data", std::string_view("a\0b", 3)));
  // 256 characters, one more than the 255 that common file systems allow in a name.
  EXPECT_FALSE(neutral_markers_path("/data", std::string(256, 'm')));
  EXPECT_EQ(neutral_markers_path("/data", "dl_midtown"),
            fs::path("/data/studio/maps/dl_midtown/vents/default_ents.vents.txt"));
}

// Records one entry per call in both lists, so index i of each describes the same call. It does
// not call the base on_tick, so the work the base does for the timeline is left out of these
// parses.
struct CountingTicks final : ReplayTickHandler {
  mutable std::vector<int32_t> ticks;
  mutable std::vector<size_t> messages;  // per call
  void on_tick(ReplayParseState&, const demo::EntityState& entity_state,
               std::vector<demo::WantedMessage>& collected) const override {
    ticks.push_back(entity_state.tick);
    messages.push_back(collected.size());
  }
};

// Checks that the ticks arrive in order with no gap and no repeat, against the list of ticks the
// scenario was built with.
TEST(ReplayParser, HandsEveryFinishedTickOverOnce) {
  testkit::TempDir dir;
  auto scenario = synth::build_scenario("small");
  ASSERT_TRUE(scenario) << scenario.error();
  // The name matters: the part before the underscore must come back as the match id and the whole
  // stem as replay_stem.
  const fs::path dem = dir.path() / "4242_7.dem";
  put(dem, scenario->bytes);
  CountingTicks counting;
  auto t = parse_replay(dem, dir.path(), std::nullopt, nullptr, counting);
  ASSERT_TRUE(t) << t.error();
  // The sizes must match before the loop, which indexes both lists with one counter.
  ASSERT_EQ(counting.ticks.size(), scenario->expected.size());
  for (size_t i = 0; i < counting.ticks.size(); ++i) EXPECT_EQ(counting.ticks[i], scenario->expected[i].tick) << i;
  EXPECT_EQ(t->match_id, std::optional<uint64_t>(4242));
  EXPECT_EQ(t->replay_stem, "4242_7");
  EXPECT_EQ(t->snapshot_interval_s, 0.1f);
  EXPECT_EQ(t->entity_frame_interval_s, 0.08f);
}

// Header, a schema of the game's rules proxy and player controller (the classes every Deadlock
// demo has) beside `classes`, a signon with the tick interval, the sync tick; then `body` adds
// the match commands, and the file info closes the file at `last_tick`.
std::vector<uint8_t> match_demo(const std::function<void(demo::testkit::DemoBuilder&)>& body, uint32_t last_tick = 0,
                                std::string_view game_directory = synth::kDeadlockGameDirectory,
                                const std::vector<std::string>& classes = {"CCitadelGameRulesProxy",
                                                                           "CCitadelPlayerController", "CThing"}) {
  demo::testkit::DemoBuilder d;
  d.command(demo::DEM_FileHeader, 0, synth::file_header_body("dl_midtown", game_directory));
  demo::testkit::SerializerBuilder schema;
  std::vector<std::pair<int32_t, std::string>> ids;
  for (const std::string& name : classes) {
    // Each class gets one field, enough for a valid schema. The tests that use this demo depend on
    // class names, not on field values.
    schema.serializer(name, {schema.field({"int32", "m_iHealth"})});
    // The size before the insertion is the id, so classes are numbered 0, 1, 2 in list order, with
    // no gaps.
    ids.emplace_back(int32_t(ids.size()), name);
  }
  d.command(demo::DEM_SendTables, 0, schema.send_tables_body());
  d.command(demo::DEM_ClassInfo, 0, synth::class_info_body(ids));
  demo::testkit::PacketWriter signon;
  signon.message(demo::svc_ServerInfo, synth::server_info_body("dl_midtown"));
  d.command(demo::DEM_SignonPacket, 0, synth::packet_body(signon.finish()));
  d.command(demo::DEM_SyncTick, 0, {});
  // The caller's commands come after the sync tick and before the file info, so a caller needs to
  // write only match commands and, if it wants one, the stop.
  body(d);
  d.file_info();
  d.command(demo::DEM_FileInfo, last_tick, synth::file_info_body(1.0f, 64));
  return d.finish();
}

// Every Source 2 game's demo starts with the same bytes; the header's game directory names the
// game that recorded it (Deadlock's folder is "citadel").
TEST(ReplayParser, ADemoOfAnotherGameIsRefusedByItsGameDirectory) {
  struct Folder {
    std::optional<std::string> directory;
    std::optional<std::string> other;
  };
  // The last part of the path decides, with either slash, a trailing slash allowed and case
  // ignored. An empty or missing directory does not count as another game, so such a demo goes on
  // to the later checks.
  const Folder folders[] = {
      {std::string(synth::kDeadlockGameDirectory), std::nullopt},
      {"/home/steam/deadlock/game/citadel/", std::nullopt},
      {"D:\\SteamLibrary\\steamapps\\common\\Deadlock\\game\\CITADEL", std::nullopt},
      {"citadel", std::nullopt},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
      {"C:\\Program Files (x86)\\Steam\\steamapps\\common\\Counter-Strike Global Offensive\\game\\csgo", "csgo"},
      {"/home/steam/dota2/game/dota", "dota"},
      {"hlvr\\", "hlvr"},
  };
  for (const Folder& f : folders) EXPECT_EQ(other_game_folder(f.directory), f.other) << f.directory.value_or("(none)");

  EXPECT_EQ(other_game_text("C:\\Steam\\game\\csgo"),
            "This file is not a Deadlock replay. It was recorded by Counter-Strike 2. Its header names the game "
            "directory C:\\Steam\\game\\csgo.");
  EXPECT_EQ(other_game_text("/srv/game/dota"),
            "This file is not a Deadlock replay. It was recorded by Dota 2. Its header names the game directory "
            "/srv/game/dota.");
  // A folder with no known game name is quoted as it is. Text from the file is made printable
  // first: the control byte 0x01 becomes a question mark, and 0xFF, which is not valid UTF-8,
  // becomes the replacement character, written here as its three bytes EF BF BD.
  EXPECT_EQ(other_game_text("/srv/game/h\x01lvr\xff"),
            "This file is not a Deadlock replay. It was recorded by another game (\"h?lvr\xEF\xBF\xBD\"). Its header "
            "names the game directory /srv/game/h?lvr\xEF\xBF\xBD.");

  // Through the parser: refused before anything else is read; Deadlock's own directory parses.
  testkit::TempDir dir;
  for (const char* game : {"C:\\Steam\\steamapps\\common\\Counter-Strike Global Offensive\\game\\csgo",
                           "/home/steam/dota2/game/dota"}) {
    SCOPED_TRACE(game);
    put(dir.path() / "other.dem", match_demo([](auto&) {}, 0, game));
    auto t = parse_replay(dir.path() / "other.dem", dir.path(), std::nullopt, nullptr);
    ASSERT_FALSE(t);
    // Compares the whole error. The place is empty because the refusal is about the whole file,
    // and the game's name is also kept in a field of its own beside the text.
    EXPECT_EQ(t.error(), (ReplayError{ReplayErrorKind::NotDeadlock, other_game_text(game), {}, other_game_name(game)}));
  }
  // The counterpart of the loop above: the same demo with the expected folder must parse, which
  // shows the folder alone caused the refusals.
  put(dir.path() / "ours.dem", match_demo([](auto&) {}, 0, "/home/steam/deadlock/game/citadel"));
  EXPECT_TRUE(parse_replay(dir.path() / "ours.dem", dir.path(), std::nullopt, nullptr));
}

// A demo is Deadlock's when its header names Deadlock's folder and its classes are Deadlock's:
// another game's classes under Deadlock's folder are refused with the plain sentence, and neither
// the window's nor the history's job caches anything for it.
TEST(ReplayParser, DeadlocksFolderOverAnotherGamesClassesIsRefused) {
  struct Case {
    const char* what;
    std::vector<std::string> classes;
    bool deadlock;
  };
  // Both the rules proxy and the player controller must be present, so each is left out once while
  // other classes with the same prefix stay. The accepted case lists them in reverse, so their
  // order must not matter.
  const Case cases[] = {
      {"Counter-Strike 2's", {"CCSGameRulesProxy", "CCSPlayerController", "CCSPlayerPawn"}, false},
      {"Dota 2's", {"CDOTAGamerulesProxy", "CDOTAPlayerController", "CDOTA_PlayerResource"}, false},
      {"no game rules proxy", {"CCitadelPlayerController", "CCitadelPlayerPawn"}, false},
      {"no player controller", {"CCitadelGameRulesProxy", "CCitadelTeam"}, false},
      {"Deadlock's", {"CCitadelTeam", "CCitadelPlayerController", "CCitadelGameRulesProxy"}, true},
  };
  testkit::TempDir dir;
  // Progress reports are not under test, so this sink drops them.
  struct Quiet final : ReplayProgressSink {
    void report(float, std::string_view) const override {}
  } quiet;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dem = dir.path() / "4242_1.dem";
    put(dem, match_demo([](auto&) {}, 0, synth::kDeadlockGameDirectory, c.classes));
    // The cases share one file name and so one cache path. Without this, a cache written for an
    // earlier case could be opened in place of the new demo and would spoil the existence check at
    // the end.
    fs::remove(replay_cache_path(dir.path(), dem));
    for (const bool one_thread : {false, true}) {
      auto t = parse_replay(dem, dir.path(), std::nullopt, nullptr, ReplayTickHandler{}, nullptr,
                            ReplayParseOptions{one_thread});
      EXPECT_EQ(t.has_value(), c.deadlock);
      if (!t) {
        EXPECT_EQ(t.error(), (ReplayError{ReplayErrorKind::NotDeadlock, kNotADeadlockReplay}));
      }
    }
    auto opened = open_replay_task(dem, dir.path(), std::nullopt, quiet);
    EXPECT_EQ(opened.has_value(), c.deadlock);
    if (!opened) {
      EXPECT_EQ(opened.error(), (ReplayError{ReplayErrorKind::NotDeadlock, kNotADeadlockReplay}));
    }
    // The history job runs just for the refused demos, where it must fail. In the accepted case
    // the cache checked below therefore comes from the calls above and not from this one.
    if (!c.deadlock) {
      EXPECT_FALSE(build_replay_cache_task(dem, dir.path(), ItemCatalog{}, std::nullopt, 4242));
    }
    EXPECT_EQ(fs::exists(replay_cache_path(dir.path(), dem)), c.deadlock);
  }
}

// A packet carrying `n` damage messages (type 300, one the parser asks for).
std::vector<uint8_t> damage_packet(int n) {
  demo::testkit::PacketWriter p;
  // The last body byte is the message's index, so messages in one packet differ. The tests using
  // this packet look at how many arrive, not at their content.
  for (int i = 0; i < n; ++i) p.message(demo::svc_UserMessage, synth::user_message_body(300, {0x08, uint8_t(i)}));
  return synth::packet_body(p.finish());
}

// A tick is finished when a command with a later tick arrives, at the stop, or when the stream
// ends. Each case covers a different one of these endings.
TEST(ReplayParser, TickHandOverAtNewTicksStopAndEnd) {
  using demo::testkit::DemoBuilder;
  struct Case {
    const char* what;
    std::function<void(DemoBuilder&)> commands;
    std::vector<int32_t> ticks;
    // Lines up with ticks by index: messages[i] is the number of messages handed over with
    // ticks[i].
    std::vector<size_t> messages;
    uint32_t last_tick = 0;
  };
  // In the first case the two commands of tick 1 bring 1 + 2 = 3 messages in a single call, made
  // once tick 2 shows up. In the second the stop itself opens tick 5, which is handed over with no
  // messages. The last has no stop, so tick 3 must be handed over when the stream ends. The sync
  // tick at 0 gives no call of its own.
  const Case cases[] = {
      {"two commands of one tick, then a new tick",
       [](DemoBuilder& d) {
         d.command(demo::DEM_Packet, 1, damage_packet(1));
         d.command(demo::DEM_Packet, 1, damage_packet(2));
         d.command(demo::DEM_Packet, 2, damage_packet(1));
         d.command(demo::DEM_Stop, 2, {});
       },
       {1, 2},
       {3, 1}},
      {"a stop with a new tick",
       [](DemoBuilder& d) {
         d.command(demo::DEM_Packet, 1, damage_packet(2));
         d.command(demo::DEM_Stop, 5, {});
       },
       {1, 5},
       {2, 0}},
      {"no stop", [](DemoBuilder& d) { d.command(demo::DEM_Packet, 3, damage_packet(1), true); }, {3}, {1}, 3},
  };
  testkit::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dem = dir.path() / "1.dem";
    put(dem, match_demo(c.commands, c.last_tick));
    // A new counter for each case, since the lists only grow.
    CountingTicks counting;
    auto t = parse_replay(dem, dir.path(), std::nullopt, nullptr, counting);
    ASSERT_TRUE(t) << t.error();
    EXPECT_EQ(counting.ticks, c.ticks);
    EXPECT_EQ(counting.messages, c.messages);
  }
}

// A command whose body does not read, or whose messages do not, fails the parse as damaged there:
// the ticks before it were handed over.
TEST(ReplayParser, ACommandBrokenAfterTheSyncTickFailsTheParse) {
  testkit::TempDir dir;
  // A packet whose first message claims 64 bytes and holds 3.
  std::vector<uint8_t> cut_message;
  demo::testkit::write_varint(cut_message, demo::svc_PacketEntities);
  cut_message.insert(cut_message.end(), {64, 1, 2, 3});
  const struct {
    const char* what;
    std::function<void(demo::testkit::DemoBuilder&)> broken;
  } cases[] = {
      {"a body that is no Snappy block",
       [](demo::testkit::DemoBuilder& d) {
         // The compressed flag makes the parser unpack the body, and the Snappy length at its
         // start claims 4294967295 bytes with a single byte behind it. command_raw takes the bytes
         // as they are, so the test can supply a body that was never really compressed.
         d.command_raw(demo::DEM_Packet | demo::kCompressedFlag, 2, std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x01});
       }},
      {"a message that runs past its packet",
       [&](demo::testkit::DemoBuilder& d) { d.command(demo::DEM_Packet, 2, synth::packet_body(cut_message)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dem = dir.path() / "1.dem";
    // Tick 1 is whole and tick 2 is broken. The stop at tick 3 shows that the parse ends at the
    // broken command instead of skipping it.
    put(dem, match_demo([&](demo::testkit::DemoBuilder& d) {
          d.command(demo::DEM_Packet, 1, damage_packet(1));
          c.broken(d);
          d.command(demo::DEM_Stop, 3, {});
        }));
    CountingTicks counting;
    auto t = parse_replay(dem, dir.path(), std::nullopt, nullptr, counting);
    ASSERT_FALSE(t);
    EXPECT_TRUE(t.error().text.starts_with("Failed parsing .dem stream: command 7 (packet) at byte ")) << t.error();
    EXPECT_EQ(t.error().kind, ReplayErrorKind::Damaged);
    ASSERT_TRUE(t.error().place);
    EXPECT_EQ(t.error().place->command, demo::DEM_Packet);
    EXPECT_EQ(t.error().place->tick, 2);
    // Meeting the command of tick 2 finishes tick 1, so that one was handed over. The tick whose
    // command failed must not be.
    EXPECT_EQ(counting.ticks, (std::vector<int32_t>{1}));
  }
}

// Reads micro_match's entities at every tick through the parser's own session.
struct MicroMatchProbe final : ReplayTickHandler {
  mutable std::vector<int32_t> ticks;
  mutable std::vector<std::string> names;  // at the last tick
  mutable std::vector<int64_t> game_state;  // per tick
  mutable bool server_tick_follows = true;  // in net_Tick and the recorder's tick base
  mutable const ParticleNameTable* particles = nullptr;

  // Null stands for an index past the slots, an empty slot or a class with no serializer, so
  // callers can test for an absent entity and an absent field in the same way.
  static const demo::FieldValue* field(const demo::EntityState& s, uint32_t index, std::string_view name) {
    if (index >= s.entities.slots.size() || !s.entities.slots[index]) return nullptr;
    const demo::Entity* slot = &*s.entities.slots[index];
    const auto ser = demo::serializer_by_name(*s.serializers, *slot->class_name);
    return ser ? demo::entity_field(*slot, demo::field_path_by_name(*ser, name)) : nullptr;
  }
  void on_tick(ReplayParseState& state, const demo::EntityState& s, std::vector<demo::WantedMessage>&) const override {
    // Keeps the bare pointer so the test can check that the state holds the very table it passed
    // in. The test owns that table and outlives the parse.
    particles = state.particle_names.get();
    ticks.push_back(s.tick);
    const auto* game = field(s, 40, "m_pGameRules.m_eGameState");
    // -1 marks a tick with no readable game state, so the list still gets one entry per tick.
    game_state.push_back(game ? game->as_i64() : -1);
    const int64_t server_tick = s.tick + synth::kMicroMatchServerTickOffset;
    const auto* base = field(s, 5, "m_nTickBase");
    // The &= makes one bad tick stick for the rest of the run. The null test on base comes first,
    // so a missing entity counts as a failure and is never read through.
    server_tick_follows &= base && base->as_i64() == server_tick && s.server_tick == uint32_t(server_tick);
    // The field must be readable on entity 5 and absent on the four player controllers, so a value
    // that leaked onto one of them would be noticed.
    for (uint32_t c = 1; c <= 4; ++c) server_tick_follows &= field(s, c, "m_nTickBase") == nullptr;
    // Names are gathered once, from the last tick, so they show the state after all updates have
    // been applied.
    if (s.tick != synth::kMicroMatchTicks - 1) return;
    for (uint32_t c = 1; c <= 4; ++c) {
      const auto* name = field(s, c, "m_iszPlayerName");
      const auto* steam = field(s, c, "m_steamID");
      const auto* hero = field(s, c, "m_PlayerDataGlobal.m_nHeroID");
      const auto* pawn = field(s, c, "m_hHeroPawn");
      // Follows the controller's handle to its pawn, then reads the team and the controller handle
      // from the pawn. Without a pawn handle, e stays null and both later reads are null too.
      const demo::Entity* e = pawn ? demo::entity_by_handle(s, pawn->as_u32()) : nullptr;
      const auto* back = e ? field(s, e->index, "m_hController") : nullptr;
      const auto* team = e ? field(s, e->index, "m_iTeamNum") : nullptr;
      // A placeholder keeps the four entries in controller order, so a failed comparison shows
      // which player was unreadable.
      if (!name || !steam || !hero || !back || !team) {
        names.push_back("?");
        continue;
      }
      const auto b = name->bytes();
      const uint64_t id = steam->as_u64();
      // The account number is the 64-bit Steam id less its fixed base. An id of 0 is a bot and is
      // handled first, because the unsigned subtraction would wrap. The low 14 bits of a handle
      // are the entity index, so the last word is true when the pawn points back to the controller
      // it was reached from.
      names.push_back(fmt::format("{} {} {} {} {}", std::string(b.begin(), b.end()),
                                  id == 0 ? "bot" : fmt::format("{}", id - 76561197960265728ull), hero->as_u64(),
                                  team->as_u64(), (back->as_u32() & 0x3FFF) == c));
    }
  }
};

// Shows that filtering the session to the requested classes still leaves the fields the probe
// reads correct over a whole match, from the first tick to the last.
TEST(ReplayParser, MicroMatchDecodesThroughTheFilteredSession) {
  testkit::TempDir dir;
  auto scenario = synth::build_scenario("micro_match");
  ASSERT_TRUE(scenario) << scenario.error();
  const fs::path dem = dir.path() / "4242_7.dem";
  put(dem, scenario->bytes);
  MicroMatchProbe probe;
  const auto table = std::make_shared<const ParticleNameTable>(std::unordered_map<uint64_t, std::string>{{1, "x"}});
  auto t = parse_replay(dem, dir.path(), std::nullopt, nullptr, probe, table);
  ASSERT_TRUE(t) << t.error();
  // Compares addresses, so the parser must pass on the shared table itself and not a copy of it.
  EXPECT_EQ(probe.particles, table.get());
  ASSERT_EQ(probe.ticks.size(), 768u);
  EXPECT_EQ(probe.ticks.front(), 0);
  EXPECT_EQ(probe.ticks.back(), 767);
  EXPECT_TRUE(probe.server_tick_follows);
  // There is one call per tick starting at tick 0, so the index is the tick. The pair pins the
  // change from 2 to 8 to tick 710 exactly.
  EXPECT_EQ(probe.game_state[709], 2);
  EXPECT_EQ(probe.game_state[710], 8);
  EXPECT_EQ(probe.names, (std::vector<std::string>{"Ash bot 13 3 true", "Birch 102 6 2 true", "Cedar 103 1 2 true",
                                                   "Dune 104 27 3 true"}));
  EXPECT_EQ(t->map_name, "dl_midtown");
  EXPECT_EQ(t->match_duration_s, 12.0f);
}

// First checks which classes the scan picks out of a schema, then which fields and messages are
// asked for once the picked names are known.
TEST(ReplayParser, ClassScanPrefersAbilitiesAndNeedsTheExactWord) {
  demo::testkit::SerializerBuilder b;
  const int32_t sub = b.field({"int32", "m_nSubclassID"});
  const int32_t slot = b.field({"int32", "m_eAbilitySlot"});
  const int32_t hp = b.field({"int32", "m_iHealth"});
  b.serializer("CCitadel_Ability_Fire", {sub, slot});
  // Has the ability fields and both words in its name, and must land in the ability list alone.
  b.serializer("CAbilityProjectile", {sub, slot, hp});
  b.serializer("CBulletProjectile", {hp});  // no cell origin
  b.serializer("Cprojectile_lower", {hp});
  auto set = demo::parse_flattened_serializers(b.message(), demo::builtin_serializer_options(), demo::DecodeLimits{});
  ASSERT_TRUE(set);
  const ScannedReplayClasses scanned = scan_replay_classes(**set);
  // Copied and sorted because the test does not depend on the order in which the scan finds
  // classes.
  std::vector<std::string> abilities = scanned.ability_classes;
  std::sort(abilities.begin(), abilities.end());
  EXPECT_EQ(abilities, (std::vector<std::string>{"CAbilityProjectile", "CCitadel_Ability_Fire"}));
  // Empty for a reason in each case: CAbilityProjectile already counts as an ability,
  // CBulletProjectile has no cell origin, and Cprojectile_lower spells the word with a small
  // letter.
  EXPECT_TRUE(scanned.projectile_classes.empty());

  const ReplayClassRequests r = build_replay_class_requests({{"CAbilityX"}, {"CThingProjectile"}});
  ASSERT_EQ(r.property_requests.size(), 42u);
  // Gives 0 for a class that is not requested, so a missing class fails the comparison with its
  // expected count.
  const auto fields_of = [&](std::string_view name) {
    for (const auto& q : r.property_requests)
      if (q.class_name == name) return q.property_names.size();
    return size_t{0};
  };
  EXPECT_EQ(r.property_requests[0].class_name, "CCitadelGameRulesProxy");
  EXPECT_EQ(fields_of("CCitadelGameRulesProxy"), 16u);
  EXPECT_EQ(fields_of("CCitadelPlayerController"), 27u);
  EXPECT_EQ(fields_of("CAbilityX"), 8u);
  EXPECT_EQ(fields_of("CThingProjectile"), 14u);
  // Every unit class name of every build asks for the unit fields.
  for (const NpcClassName& unit : npc_class_names()) EXPECT_EQ(fields_of(unit.name), 18u) << unit.name;
  // As many distinct names as there are requests, so no class is requested twice.
  EXPECT_EQ(r.requested_classes.names.size(), 42u);
  EXPECT_TRUE(r.projectile_classes.count("CThingProjectile"));
  EXPECT_EQ(r.wanted_message_types, (demo::MessageTypeSet{145, 300, 309, 316, 319, 347, 360, 365, 450}));
  // An unlisted unit class asks for the unit fields once, whether a fixed request names it or not.
  const ReplayClassRequests unlisted = build_replay_class_requests({{}, {}, {"CNPC_BaseDefenseSentry", "CNPC_Odd"}});
  // The 42 requests above include one ability and one projectile, which are absent here, leaving
  // 40. CNPC_Odd adds one, and CNPC_BaseDefenseSentry adds none because a fixed request already
  // covers it: 41.
  EXPECT_EQ(unlisted.property_requests.size(), r.property_requests.size() - 1);
  const auto requests_of = [&](std::string_view name) {
    return std::count_if(unlisted.property_requests.begin(), unlisted.property_requests.end(),
                         [&](const auto& q) { return q.class_name == name; });
  };
  EXPECT_EQ(requests_of("CNPC_BaseDefenseSentry"), 1);
  EXPECT_EQ(requests_of("CNPC_Odd"), 1);
  EXPECT_TRUE(unlisted.requested_classes.names.count("CNPC_Odd"));
}

// Fills in the team and the controller index, which decide the slot order, and the name by which
// the tests recognise a player after the reordering.
ParserPlayer seen(uint8_t team, int32_t index, const char* name) {
  ParserPlayer p;
  p.player.team = team;
  p.player.name = name;
  p.controller_index = index;
  return p;
}

// Finishing renumbers the players, so everything that stores a slot has to follow. Each list below
// is filled with old slots and checked for the new ones.
TEST(TimelineFinish, SlotsListsSeriesAndDuration) {
  ReplayParseState s;
  // The order is by team, then by controller index. Here a (3, 5), b (2, 9) and c (2, 3) become c,
  // b, a, so old slot 0 maps to 2, 1 stays 1, and 2 maps to 0.
  s.players = {seen(3, 5, "a"), seen(2, 9, "b"), seen(2, 3, "c")};
  // Leads from controller index to the old slot, and has to match the order of players above.
  s.controller_slots = {{5, 0}, {9, 1}, {3, 2}};
  ReplayTimeline& t = s.timeline;
  for (int k = 0; k < 3; ++k) {
    TimelineFrame& f = t.frames.emplace_back();
    // The replay clock and the match clock run at different speeds on purpose, so a series built
    // on the wrong clock would land on other frames.
    f.time_s = k * 5.0f;
    f.match_time_s = k * 2.6f;  // 0, 2.6, 5.2
    // The hundreds digit carries the old slot and the last digit the frame, so a moved row can be
    // traced back to where it came from.
    for (uint8_t slot = 0; slot < 3; ++slot) f.players[slot].souls = slot * 100u + k;
  }
  // A kill with no killer: the missing slot must stay missing, while the victim and the assisters
  // are renumbered.
  t.kills.push_back(KillEvent{1, std::nullopt, 0, {1, 2}, {}, false, 0});
  t.damage_records.push_back(DamageRecord{4.0f, 0, 1, 7, 0, 0, 1, 0, 30, 1});  // trooper hits old slot 0
  // Added after a later record, so the output is right only if the records are sorted by time.
  t.damage_records.push_back(DamageRecord{1.0f, 0, 0, 2, 0, 1, 1, 0, 10, 1});
  AbilityCast far, origin, low;
  far.origin = {300, 0, 0};
  origin.origin = {0, 0, 0};
  low.origin = {1, -30, 1};
  // One cast survives, the one at (1, -30, 1). The cast 300 along x and the cast at exactly zero
  // are both dropped.
  t.ability_casts = {far, origin, low};
  // Purchasers 8, 99 and 2147483647. The second leads to controller 100, which no player has. The
  // third is the largest int32_t, for which adding 1 would overflow, so it must be dropped before
  // the sum is taken.
  s.item_changes = {ReplayItemChange{0, 2.0f, 1.0f, 8, 77, false, true}, ReplayItemChange{0, 1.0f, 0.5f, 99, 78, false, false},
                    ReplayItemChange{0, 3.0f, 1.5f, 2147483647, 79, false, false}};
  s.playback_time = 1800.0f;

  const ReplayTimeline out = finish_replay_timeline(s);
  ASSERT_EQ(out.players.size(), 3u);
  EXPECT_EQ(out.players[0].name, "c");
  EXPECT_EQ(out.players[1].name, "b");
  EXPECT_EQ(out.players[2].name, "a");
  // The slot stored in each player must equal its position, since the other lists refer to players
  // by that number.
  for (uint8_t k = 0; k < 3; ++k) EXPECT_EQ(out.players[k].slot, k);
  EXPECT_EQ(out.kills[0].victim_slot, 2);
  // The assisters keep their own order: old {1, 2} becomes {1, 0} and is not sorted.
  EXPECT_EQ(out.kills[0].assister_slots, (std::vector<uint8_t>{1, 0}));
  EXPECT_FALSE(out.kills[0].killer_slot);
  EXPECT_EQ(out.frames[0].players[0].souls, 200u);  // old row 2
  EXPECT_EQ(out.frames[0].players[2].souls, 0u);    // old row 0
  // Row 3 belongs to no player and has to keep this height instead of being zeroed by the
  // reordering.
  EXPECT_EQ(out.frames[0].players[3].body_height_m, 1.65f);
  ASSERT_EQ(out.damage_records.size(), 2u);
  EXPECT_EQ(out.damage_records[0].time_s, 1.0f);  // sorted
  EXPECT_EQ(out.damage_records[0].attacker_slot, 0);
  EXPECT_EQ(out.damage_records[0].victim_slot, 1);
  EXPECT_EQ(out.damage_records[1].attacker_slot, 7);  // not a hero: kept as it was
  EXPECT_EQ(out.damage_records[1].victim_slot, 2);
  ASSERT_EQ(out.ability_casts.size(), 1u);
  EXPECT_EQ(out.ability_casts[0].origin.y, -30.0f);
  // Purchaser slot + 1 names the controller: 8 -> index 9 -> old slot 1 -> slot 1.
  ASSERT_EQ(out.item_events.size(), 1u);
  EXPECT_EQ(out.item_events[0].slot, 1);
  EXPECT_EQ(out.item_events[0].item_id, 77u);
  EXPECT_TRUE(out.item_events[0].quickbuy);
  // Series at match clock 0 and at the first frame reaching 5 s (also the last frame).
  ASSERT_EQ(out.damage_series.size(), 2u);
  EXPECT_EQ(out.damage_series[0].time_s, 0.0f);
  EXPECT_EQ(out.damage_series[1].time_s, 10.0f);
  // Totals are cumulative and sit under the victim's new slot. By 10 s both hits are in: 30 on old
  // slot 0 and 10 on slot 1. The 30 counts although the attacker is not a hero.
  EXPECT_EQ(out.damage_series[1].slot_values[2].damage_taken, 30u);
  EXPECT_EQ(out.damage_series[1].slot_values[1].damage_taken, 10u);
  EXPECT_EQ(out.match_duration_s, 1800.0f);  // frames to 10 s, no match end
}

// With a match end and post-match details present, they take the place of what the replay leaves
// open, without lowering what it has already counted.
TEST(TimelineFinish, MatchEndAndPostMatchTotals) {
  ReplayParseState s;
  ParserPlayer p = seen(2, 1, "a");
  // The account id is 0, so the hero id, 13 on both sides, is what is left to pair this player
  // with the post-match entry.
  p.player.account_id = 0;
  p.player.hero_id = 13;
  p.player.kills = 9;
  s.players = {p};
  // Set below max_replay_time, so the expected 95.5 proves that the match end wins over the length
  // of the recording.
  s.match_end = 95.5f;
  s.max_replay_time = 120.0f;
  demo::MatchInfo info;
  info.match_id = 31337;
  demo::Players mp;
  mp.hero_id = 13;
  mp.kills = 4;
  mp.deaths = 6;
  mp.net_worth = 5000;
  info.players.push_back(mp);
  s.post_match_details = info;
  const ReplayTimeline out = finish_replay_timeline(s);
  EXPECT_EQ(out.match_duration_s, 95.5f);
  EXPECT_EQ(out.match_id, std::optional<uint64_t>(31337));
  // Counted 9 in the replay against 4 in the details, and the 9 stays. Deaths and net worth were
  // not set by the replay and come from the details.
  EXPECT_EQ(out.players[0].kills, 9);
  EXPECT_EQ(out.players[0].deaths, 6);
  EXPECT_EQ(out.players[0].net_worth, 5000u);
  // There are no frames, hence no points in time at which a series entry could be taken.
  EXPECT_TRUE(out.damage_series.empty());
}

}  // namespace
}  // namespace vv

namespace vv {
namespace {

// The first place two timelines differ ("frames[812]", "map_name"), or nothing.
std::optional<std::string> first_difference(const ReplayTimeline& a, const ReplayTimeline& b) {
  // Set once and then left alone: later checks do nothing after it holds a value, so the order of
  // the calls below decides which difference is reported.
  std::optional<std::string> found;
  auto value = [&](const char* name, const auto& x, const auto& y) {
    if (!found && !(x == y)) found = name;
  };
  auto list = [&](const char* name, const auto& x, const auto& y) {
    // The shared part is compared before the lengths, so the message names the earliest differing
    // element. {1, 2, 3} against {1, 9} gives index 1, while {1, 2, 3} against {1, 2} gives "count
    // 3 / 2".
    for (size_t i = 0; !found && i < std::min(x.size(), y.size()); ++i)
      if (!(x[i] == y[i])) found = fmt::format("{}[{}]", name, i);
    if (!found && x.size() != y.size()) found = fmt::format("{} count {} / {}", name, x.size(), y.size());
  };
  value("match_id", a.match_id, b.match_id);
  value("map_name", a.map_name, b.map_name);
  value("match_duration_s", a.match_duration_s, b.match_duration_s);
  value("game_start_time_s", a.game_start_time_s, b.game_start_time_s);
  value("snapshot_interval_s", a.snapshot_interval_s, b.snapshot_interval_s);
  value("unit_frame_interval_s", a.unit_frame_interval_s, b.unit_frame_interval_s);
  value("entity_frame_interval_s", a.entity_frame_interval_s, b.entity_frame_interval_s);
  list("players", a.players, b.players);
  list("kills", a.kills, b.kills);
  list("frames", a.frames, b.frames);
  list("unit_frames", a.unit_frames, b.unit_frames);
  list("tracers", a.tracers, b.tracers);
  list("ability_casts", a.ability_casts, b.ability_casts);
  list("objectives", a.objectives, b.objectives);
  list("objective_frames", a.objective_frames, b.objective_frames);
  list("camps", a.camps, b.camps);
  list("camp_frames", a.camp_frames, b.camp_frames);
  list("damage_records", a.damage_records, b.damage_records);
  list("damage_series", a.damage_series, b.damage_series);
  list("item_events", a.item_events, b.item_events);
  list("ability_frames", a.ability_frames, b.ability_frames);
  list("ability_rank_events", a.ability_rank_events, b.ability_rank_events);
  list("world_prop_breaks", a.world_prop_breaks, b.world_prop_breaks);
  list("orb_frames", a.orb_frames, b.orb_frames);
  list("deployable_frames", a.deployable_frames, b.deployable_frames);
  // Catches a difference in a field that is not listed above, such as replay_stem, so a field
  // added to the timeline later cannot differ unseen.
  if (!found && !(a == b)) found = "another field";
  return found;
}

// Parses a demo on both paths: the same timeline and cache bytes, or the same error.
void expect_paths_agree(const fs::path& dem, const fs::path& data) {
  SCOPED_TRACE(dem.filename().string());
  // Uses the base handler, so the timeline is really filled in. A handler that skipped the base's
  // work would leave little to compare.
  auto fast = parse_replay(dem, data, std::nullopt, nullptr, ReplayTickHandler{}, nullptr, ReplayParseOptions{});
  auto plain = parse_replay(dem, data, std::nullopt, nullptr, ReplayTickHandler{}, nullptr, ReplayParseOptions{true});
  // The message is built only when the two disagree. Then exactly one of them failed, and the
  // expression picks that one's error.
  ASSERT_EQ(fast.has_value(), plain.has_value()) << (fast ? plain.error() : fast.error());
  if (!fast) {
    EXPECT_EQ(fast.error(), plain.error());
    return;
  }
  EXPECT_EQ(first_difference(*fast, *plain), std::nullopt);
  // A plain truth check, so a mismatch does not print two whole caches. The numbers 1 and 2 just
  // have to be the same on both sides.
  EXPECT_TRUE(encode_replay_cache_bytes(*fast, 1, 2) == encode_replay_cache_bytes(*plain, 1, 2));
}

TEST(ReplayParserPaths, FastPathGivesTheOneThreadResults) {
  testkit::TempDir dir;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> demos;
  for (const char* name : {"micro_match", "small"}) {
    auto s = synth::build_scenario(name);
    ASSERT_TRUE(s) << s.error();
    demos.emplace_back(name, std::move(s->bytes));
  }
  // Two minutes of the entity-heavy scenario: past the size where commands are read ahead.
  demos.emplace_back("busy_120s", synth::build_busy_scenario(1, 120).bytes);
  // Below this size the commands are not read ahead, and the comparison would pass without
  // touching that code.
  ASSERT_GT(demos.back().second.size(), demo::kAheadMinBytes);
  for (auto& [name, bytes] : demos) {
    const fs::path dem = dir.path() / (name + ".dem");
    put(dem, bytes);
    expect_paths_agree(dem, dir.path());
    // Cut short: the same error (or the same shorter timeline) on both.
    for (const size_t keep : {bytes.size() / 2, bytes.size() - 3}) {
      // Overwrites the whole demo, which has already been compared at this point.
      put(dem, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keep)));
      expect_paths_agree(dem, dir.path());
    }
  }
  // The fuzzers' demos, damaged in every way they found.
  size_t seen = 0;
  for (const char* corpus : {"playback", "demo_commands"}) {
    const fs::path folder = fs::path(VV_SOURCE_DIR) / "tests/fuzz/corpus" / corpus;
    for (const auto& e : fs::directory_iterator(folder)) {
      expect_paths_agree(e.path(), dir.path());
      ++seen;
    }
  }
  // Keeps the test from passing on an almost empty corpus, where the loop would compare next to
  // nothing.
  EXPECT_GT(seen, 100u);
}

// The threads of this process seen while the parse hands ticks over.
struct ThreadsSeen final : ReplayTickHandler {
  mutable size_t most = 0;
  mutable uint64_t calls = 0;
  void on_tick(ReplayParseState& state, const demo::EntityState& entity_state,
               std::vector<demo::WantedMessage>& collected) const override {
    // Samples the first call and then each 64th, so counting threads does not dominate the run.
    if (calls++ % 64 == 0) most = std::max(most, testkit::thread_count());
    // Passes the tick on to the base, so the parse under observation does its usual work.
    ReplayTickHandler::on_tick(state, entity_state, collected);
  }
};

// On one processor (taskset, a container's CPU set) the parse reads the file, its index and its
// commands on the parsing thread: a helper would only take turns with it.
TEST(ReplayParserPaths, OneProcessorStartsNoHelperThread) {
  testkit::TempDir dir;
  const fs::path dem = dir.path() / "busy_120s.dem";
  put(dem, synth::build_busy_scenario(1, 120).bytes);
  ASSERT_GT(fs::file_size(dem), demo::kAheadMinBytes);
  // The baseline, taken before any parse: the test's own threads are in it, so later counts are
  // judged against it and not against 1.
  const size_t threads = testkit::thread_count();
  // The contrast needs a second processor. On a machine with one, this half is skipped and the
  // pinned half still runs.
  if (platform::allowed_processors() >= 2) {
    ThreadsSeen many;
    ASSERT_TRUE(parse_replay(dem, dir.path(), std::nullopt, nullptr, many, nullptr, ReplayParseOptions{}));
    EXPECT_GT(many.most, threads) << "helpers are seen where there is room for them";
  }
  // Made after the parse above, which has to run unpinned. It stays alive to the end of the test
  // and so covers the parse below.
  testkit::OneProcessor one;
  ASSERT_TRUE(one.pinned());
  ThreadsSeen alone;
  auto parsed = parse_replay(dem, dir.path(), std::nullopt, nullptr, alone, nullptr, ReplayParseOptions{});
  ASSERT_TRUE(parsed) << parsed.error();
  // With no calls, most would still be 0 and the next check would pass without having measured
  // anything.
  EXPECT_GT(alone.calls, 0u);
  EXPECT_LE(alone.most, threads);
}

// Tables again after the signon: the filtered session started beside the index walk is given
// up there and the demo walked again unfiltered, with the one-thread results.
TEST(ReplayParserPaths, TablesAfterTheSignonGiveTheOneThreadResults) {
  testkit::TempDir dir;
  demo::testkit::DemoBuilder d;
  d.command(demo::DEM_FileHeader, 0, synth::file_header_body("dl_midtown"));
  demo::testkit::SerializerBuilder schema;
  // Two fields here against one in the other classes, so the schema is not the same for each
  // class.
  schema.serializer("CCitadelTeam", {schema.field({"int32", "m_iTeamNum"}), schema.field({"int32", "m_iScore"})});
  for (const char* name : {"CCitadelGameRulesProxy", "CCitadelPlayerController"})
    schema.serializer(name, {schema.field({"int32", "m_iTeamNum"})});
  d.command(demo::DEM_SendTables, 0, schema.send_tables_body());
  const std::vector<std::pair<int32_t, std::string>> classes = {
      {0, "CCitadelGameRulesProxy"}, {1, "CCitadelPlayerController"}, {2, "CCitadelTeam"}};
  d.command(demo::DEM_ClassInfo, 0, synth::class_info_body(classes));
  demo::testkit::PacketWriter signon;
  signon.message(demo::svc_ServerInfo, synth::server_info_body("dl_midtown"));
  d.command(demo::DEM_SignonPacket, 0, synth::packet_body(signon.finish()));
  d.command(demo::DEM_SyncTick, 0, {});
  d.command(demo::DEM_Packet, 1, damage_packet(1));
  // Repeats the signon's class list unchanged. The content gives no reason for a different result,
  // so what is tested is its arrival after the sync tick.
  d.command(demo::DEM_ClassInfo, 2, synth::class_info_body(classes));
  d.command(demo::DEM_Packet, 3, damage_packet(2));
  d.command(demo::DEM_Stop, 4, {});
  d.file_info();
  d.command(demo::DEM_FileInfo, 4, synth::file_info_body(1.0f, 64));
  const fs::path dem = dir.path() / "1.dem";
  put(dem, d.finish());
  // Compares timelines, cache bytes and errors. The handlers below look at what this cannot show,
  // namely how often each tick is handed over.
  expect_paths_agree(dem, dir.path());
  CountingTicks fast, plain;
  ASSERT_TRUE(parse_replay(dem, dir.path(), std::nullopt, nullptr, fast, nullptr, ReplayParseOptions{}));
  ASSERT_TRUE(parse_replay(dem, dir.path(), std::nullopt, nullptr, plain, nullptr, ReplayParseOptions{true}));
  // The given-up walk handed tick 1 over before the tables; the second walk hands all over.
  EXPECT_EQ(plain.ticks, (std::vector<int32_t>{1, 2, 3, 4}));
  // Tick 1 comes twice on the fast path, so a handler that keeps its own records must expect the
  // ticks to start over. The timeline is not affected, as the comparison above shows.
  EXPECT_EQ(fast.ticks, (std::vector<int32_t>{1, 1, 2, 3, 4}));
}

}  // namespace
}  // namespace vv
