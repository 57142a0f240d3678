#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <future>
#include <set>
#include <thread>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "src/api/acquisition_helpers.h"
#include "src/core/text.h"
#include "src/replays/acquisition/decompress.h"
#include "src/replays/acquisition/download.h"
#include "src/replays/acquisition/download_part.h"
#include "src/replays/acquisition/download_words.h"
#include "src/replays/acquisition/post_download.h"
#include "src/platform/temp_file.h"
#include "src/runtime/async_tools.h"
#include "tests/support/api_test_support.h"
#include "tests/support/compress.h"
#include "tests/support/fifo_kit.h"
#include "tests/support/loopback_http/fault_peer.h"
#include "tests/support/small_disk.h"

namespace vv {
namespace {

namespace fs = std::filesystem;
using testkit::bzip2_of;
using testkit::zstd_of;

constexpr uint64_t kDownloadMatch = 143414938;
constexpr const char* kSaltsPath = "/v1/matches/143414938/salts";
constexpr const char* kDemoPath = "/1422450/143414938_7.dem.bz2";
constexpr const char* kNotReady =
    "Replay #143414938 isn't ready yet — Valve/Deadlock API doesn't have a replay salt yet. Try again in a minute.";

std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7) % 26);
  return s;
}

// Bytes that do not compress: a compressed demo of about `n` bytes.
std::string noise(size_t n) {
  std::string s(n, '\0');
  uint32_t x = 2463534242u;
  for (char& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x & 0xFF);
  }
  return s;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(ReplayDecompress, JobTable) {
  const std::string demo1024 = pattern(1024);
  const std::string big = pattern(5000);
  const std::string bz_full = bzip2_of(big);
  struct Case {
    const char* name;
    std::string body;
    bool existing_final = false;
    uint64_t cap = kReplayOutputCap;
    std::optional<std::string> want_demo;  // the demo's bytes on success
    std::string error_prefix;              // the failure text's start otherwise
  } cases[] = {
      {"1024 bytes of bzip2", bzip2_of(demo1024), false, kReplayOutputCap, demo1024, ""},
      {"1023 bytes refused", bzip2_of(pattern(1023)), false, kReplayOutputCap, std::nullopt,
       "Downloaded replay #7 was unexpectedly small (1023 bytes)."},
      {"zstd by its magic", zstd_of(big), false, kReplayOutputCap, big, ""},
      {"three bytes are never zstd", std::string("\x28\xB5\x2F", 3), false, kReplayOutputCap, std::nullopt,
       "Failed decompressing .dem.bz2: "},
      {"garbage", "not a compressed demo at all", false, kReplayOutputCap, std::nullopt,
       "Failed decompressing .dem.bz2: "},
      {"cut-off bzip2 stream", bz_full.substr(0, bz_full.size() / 2), false, kReplayOutputCap, std::nullopt,
       "Failed decompressing .dem.bz2: "},
      {"cut-off zstd stream", zstd_of(big).substr(0, 20), false, kReplayOutputCap, std::nullopt,
       "Failed decompressing .dem.bz2: "},
      {"existing demo replaced", bzip2_of(big), true, kReplayOutputCap, big, ""},
      {"output past the cap", bzip2_of(std::string(100000, 'z')), false, 4096, std::nullopt,
       "Failed decompressing .dem.bz2: output larger than 4096 bytes"},
  };
  for (const auto& c : cases) {
    testkit::TempDir tmp;
    const fs::path replays = tmp / "replays";
    const fs::path body = tmp / "body";
    testkit::write_file(body, c.body);
    if (c.existing_final) testkit::write_file(replays / "7.dem", "old demo");
    auto got = write_downloaded_replay(replays, body, 7, c.cap);
    if (c.want_demo) {
      ASSERT_TRUE(got) << c.name << ": " << got.error().text;
      EXPECT_EQ(*got, replays / "7.dem") << c.name;
      EXPECT_EQ(testkit::read_file(*got), *c.want_demo) << c.name;
      EXPECT_EQ(names_in(replays), std::vector<std::string>{"7.dem"}) << c.name;
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_TRUE(got.error().text.starts_with(c.error_prefix)) << c.name << ": " << got.error().text;
      EXPECT_TRUE(names_in(replays).empty()) << c.name;
    }
  }
}

TEST(ReplayDecompress, AFolderAtTheFinalNameKeepsThePart) {
  testkit::TempDir tmp;
  fs::create_directories(tmp / "replays" / "7.dem" / "x");
  testkit::write_file(tmp / "body", bzip2_of(pattern(2000)));
  auto got = write_downloaded_replay(tmp / "replays", tmp / "body", 7);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().text.starts_with("Failed finalizing " + (tmp / "replays" / "7.dem").string() + ": "))
      << got.error().text;
  // Named for the start-up sweep: this process's, of match 7.
  const auto names = names_in(tmp / "replays");
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[1], "7.dem");
  EXPECT_TRUE(names[0].starts_with(".7.dem.")) << names[0];
  EXPECT_EQ(platform::owned_temp_owner(names[0]), ::getpid()) << names[0];
}

class ReplayDownload : public apitest::ApiFixture {
 protected:
  void SetUp() override {
    ApiFixture::SetUp();
    domain_ = "localhost:" + std::to_string(server_.port());
    ctx_->endpoints.replay_domain = domain_;
    ctx_->cooldown.now = [this] { return now_; };
  }
  fs::path replays() const { return root_ / "replays"; }
  ReplayDownloadOutcome download(ReplayDownloadSteps steps = {}) {
    ReplayDownloadInput in;
    in.match_id = kDownloadMatch;
    in.replays_dir = replays();
    in.watched_matches_path = root_ / "watched_matches_v1.json";
    in.api = ctx_;
    in.watched_matches = watched_;
    in.steam_root = steam_root_;
    if (steps.body_cap == kReplayBodyCap) steps.body_cap = body_cap_;
    return run(download_replay(std::move(in), std::move(steps)));
  }
  void forget_salts() {
    ctx_->salts.clear();
    fs::remove(root_ / "cache" / "matches" / "salts_143414938.json");
  }
  std::string error_of(const ReplayDownloadOutcome& o) { return o.result ? "(ok)" : o.result.error(); }

  std::string domain_;
  ApiCooldown::Clock::time_point now_ = ApiCooldown::Clock::time_point(std::chrono::hours(1000));
  std::shared_ptr<Guarded<std::vector<WatchedMatchRecord>>> watched_ =
      std::make_shared<Guarded<std::vector<WatchedMatchRecord>>>();
  std::optional<fs::path> steam_root_;
  uint64_t body_cap_ = kReplayBodyCap;
};

TEST_F(ReplayDownload, ADemoInTheFolderNeedsNoNetwork) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::vector<std::string> folders;
    std::optional<std::string> found;
  } cases[] = {
      {"exact name", {"143414938.dem"}, {}, "143414938.dem"},
      {"patterned name", {"143414938_12345.DEM"}, {}, "143414938_12345.DEM"},
      {"other match, partial file, folder", {"1434149381_2.dem", "143414938.dem.part"}, {"143414938.dem"},
       std::nullopt},
  };
  for (const auto& c : cases) {
    fs::remove_all(replays());
    for (const auto& f : c.files) testkit::write_file(replays() / f, "demo");
    for (const auto& d : c.folders) fs::create_directories(replays() / d);
    server_.clear_log();
    ReplayDownloadOutcome got = download();
    if (c.found) {
      ASSERT_TRUE(got.result) << c.name;
      EXPECT_EQ(*got.result, replays() / *c.found) << c.name;
      EXPECT_TRUE(got.already_present) << c.name;
      EXPECT_TRUE(server_.requests().empty()) << c.name;
    } else {
      EXPECT_EQ(error_of(got), kNotReady) << c.name;
      EXPECT_EQ(server_.requests(), std::vector<std::string>{kSaltsPath}) << c.name;
    }
  }
}

TEST_F(ReplayDownload, SaltsAnswersAndDemoDownload) {
  const std::string demo = pattern(3000);
  server_.script(kSaltsPath, {{200, "[]"}});
  EXPECT_EQ(error_of(download()), kNotReady);
  // An answer that does not read: its failure says whether it was JSON at all.
  for (const auto& [body, kind] : {std::pair{R"({"match_id":"one"})", FailureKind::Unreadable},
                                   std::pair{"{", FailureKind::Malformed}}) {
    server_.script(kSaltsPath, {{200, body}});
    ReplayDownloadOutcome bad = download();
    EXPECT_TRUE(error_of(bad).starts_with("Invalid replay metadata response: ")) << error_of(bad);
    ASSERT_TRUE(bad.failure && bad.failure->service) << body;
    EXPECT_EQ(bad.failure->cause, ReplayFailureCause::ApiFailed) << body;
    EXPECT_EQ(bad.failure->service->kind, kind) << body;
  }

  server_.script(kSaltsPath, {{200, R"([{"match_id":143414938,"cluster_id":9,"replay_salt":1},)"
                                    R"({"match_id":143414938,"cluster_id":1,"replay_salt":7}])"}});
  server_.script(kDemoPath, {{200, bzip2_of(demo)}});
  watched_->change([](auto& list) {
    WatchedMatchRecord r;
    r.match_id = kDownloadMatch;
    r.is_live = true;
    list.push_back(r);
  });
  server_.clear_log();
  ReplayDownloadOutcome got = download();
  ASSERT_TRUE(got.result) << got.result.error();
  EXPECT_EQ(*got.result, replays() / "143414938.dem");
  EXPECT_EQ(testkit::read_file(*got.result), demo);
  EXPECT_EQ(names_in(replays()), std::vector<std::string>{"143414938.dem"}) << "the body file is gone";
  EXPECT_EQ(testkit::read_file(root_ / "cache" / "matches" / "salts_143414938.json"),
            R"({"match_id":143414938,"cluster_id":1,"metadata_salt":null,"replay_salt":7,"demo_url":null})");
  auto seen = server_.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].target, kDemoPath);
  EXPECT_EQ(seen[1].host, "replay1." + domain_);
  ASSERT_TRUE(got.watched_matches);
  ASSERT_EQ(got.watched_matches->size(), 1u);
  EXPECT_FALSE(got.watched_matches->front().is_live);
  EXPECT_FALSE(watched_->copy().front().is_live);
}

TEST_F(ReplayDownload, RateLimits) {
  // The API's own 429: the wait in Retry-After, the quota in the body.
  server_.script(kSaltsPath, {{429, R"({"status":429,"error":{"quota":{"limit":3,"period":3600},"requests":3,"remaining":0}})",
                               {{"Retry-After", "2460"}, {"RateLimit-Limit", "3"}, {"RateLimit-Remaining", "0"}}}});
  const std::string tip = ", or open the replay once in Deadlock (Watch) so Veltrane Vada can download it without waiting.";
  EXPECT_EQ(error_of(download()), "The community API limits replay lookups to 3 an hour from your address, and they are "
                                  "used up. Try again in 41 min" + tip);
  server_.clear_log();
  EXPECT_EQ(error_of(download()), "The community API limits replay lookups to 3 an hour from your address, and they are "
                                  "used up. Try again in 41 min" + tip);
  EXPECT_TRUE(server_.requests().empty()) << "no request while the cooldown runs";

  now_ += std::chrono::seconds(2461);
  server_.script(kSaltsPath, {{429, "{}"}});
  (void)download();
  EXPECT_NE(error_of(download()).find("Try again in 5 min"), std::string::npos) << error_of(download());
}

TEST_F(ReplayDownload, DemoAddressCheck) {
  const std::string body = bzip2_of(pattern(2000));
  server_.script(kDemoPath, {{200, body}});
  server_.script("/x.dem.bz2", {{200, body}});
  server_.script("/x", {{200, body}});
  const std::string port = std::to_string(server_.port());
  struct Case {
    std::string demo_url;
    const char* want_path;
  } cases[] = {
      {"http://replay1.localhost:" + port + "/x.dem.bz2", "/x.dem.bz2"},
      {"https://example.invalid/x.dem.bz2", kDemoPath},
      {"HTTP://replay1.localhost:" + port + "/x", kDemoPath},
      {"http:/", kDemoPath},
  };
  for (const auto& c : cases) {
    fs::remove_all(replays());
    forget_salts();
    server_.script(kSaltsPath, {{200, R"({"match_id":143414938,"cluster_id":1,"replay_salt":7,"demo_url":")" +
                                          c.demo_url + R"("})"}});
    server_.clear_log();
    ReplayDownloadOutcome got = download();
    EXPECT_TRUE(got.result) << c.demo_url << ": " << error_of(got);
    auto seen = server_.seen();
    ASSERT_EQ(seen.size(), 2u) << c.demo_url;
    EXPECT_EQ(seen[1].target, c.want_path) << c.demo_url;
  }
}

TEST_F(ReplayDownload, DemoAnswers) {
  server_.script(kSaltsPath, {{200, R"({"match_id":143414938,"cluster_id":1,"replay_salt":7})"}});
  struct Case {
    const char* name;
    testkit::ScriptedAnswer answer;
    uint64_t cap;
    std::string want;
    size_t requests = 2;  // the salts, then the demo
  } cases[] = {
      {"410", {410, "gone"}, kReplayBodyCap, "Replay #143414938 isn't available on Valve's server yet (or has expired)."},
      {"500, asked three times", {500, "oops"}, kReplayBodyCap, "Replay server returned HTTP 500 Internal Server Error.",
       4},
      {"302", {302, "", {{"Location", "/elsewhere"}}}, kReplayBodyCap, "Replay server returned HTTP 302 Found."},
      {"body over the cap", {200, std::string(5000, 'b')}, 1000,
       "Failed reading replay stream: body larger than 1000 bytes"},
  };
  watched_->change([](auto& list) {
    WatchedMatchRecord r;
    r.match_id = kDownloadMatch;
    r.is_live = true;
    list.push_back(r);
  });
  for (const auto& c : cases) {
    fs::remove_all(replays());
    forget_salts();
    server_.script(kDemoPath, {c.answer});
    server_.clear_log();
    body_cap_ = c.cap;
    ReplayDownloadOutcome got = download();
    EXPECT_EQ(error_of(got), c.want) << c.name;
    EXPECT_FALSE(got.watched_matches) << c.name;
    EXPECT_TRUE(names_in(replays()).empty()) << c.name;
    EXPECT_EQ(server_.requests().size(), c.requests) << c.name << ": no redirect followed";
  }
  EXPECT_TRUE(watched_->copy().front().is_live);
}

// The demo from a replay server that drops, stalls and trickles: Valve's server stood in for by a
// peer that serves ranges, one scripted behaviour per connection. The waits between attempts
// move the clock on, so that a line that never comes back runs out.
class ReplayDemoLine : public ReplayDownload {
 protected:
  using Step = testkit::RangedStep;
  void SetUp() override {
    ReplayDownload::SetUp();
    server_.script(kSaltsPath, {{200, R"({"match_id":143414938,"cluster_id":1,"replay_salt":7})"}});
    ctx_->sleep = [this](std::chrono::milliseconds d) -> asio::awaitable<void> {
      std::lock_guard lock(waits_mutex_);
      waits_.push_back(d);
      now_ += d;
      co_return;
    };
  }
  // A download from `peer`, with limits a test can wait out.
  ReplayDownloadOutcome fetch(testkit::FaultPeer& peer, ReplayDownloadSteps steps = {}) {
    ctx_->endpoints.replay_domain = "localhost:" + std::to_string(peer.port());
    steps.demo_head_timeout = std::chrono::milliseconds(500);
    steps.demo_stall_timeout = std::chrono::milliseconds(300);
    progress_.clear();
    ReplayDownloadInput in;
    in.match_id = kDownloadMatch;
    in.replays_dir = replays();
    in.watched_matches_path = root_ / "watched_matches_v1.json";
    in.api = ctx_;
    in.progress = [this](const DownloadProgress& p) {
      std::lock_guard lock(waits_mutex_);
      progress_.push_back(p);
    };
    return run(download_replay(std::move(in), std::move(steps)));
  }
  std::vector<DownloadProgress> progress() {
    std::lock_guard lock(waits_mutex_);
    return progress_;
  }
  // The download from `peer` came whole, with these Range headers asked, and left only the replay.
  void expect_whole(testkit::FaultPeer& peer, const std::vector<std::string>& ranges) {
    ReplayDownloadOutcome got = fetch(peer);
    ASSERT_TRUE(got.result) << got.result.error();
    EXPECT_EQ(testkit::read_file(*got.result), demo_);
    EXPECT_EQ(peer.ranges(), ranges);
    EXPECT_EQ(names_in(replays()), std::vector<std::string>{"143414938.dem"}) << "no part file is left";
  }
  std::string demo_ = noise(40'000);
  std::string body_ = bzip2_of(demo_);
  std::vector<DownloadProgress> progress_;
};

// A line that drops goes on from where it stopped; the server's answer decides whether the
// range is taken (206 with the range asked of a file of the same size) or the file starts again.
TEST_F(ReplayDemoLine, ADropGoesOnFromWhereItStopped) {
  const size_t cut = 12 * 1024;
  const std::string from_cut = "bytes=" + std::to_string(cut) + "-";
  struct Case {
    const char* name;
    std::vector<testkit::RangedStep> script;
    std::vector<std::string> ranges;  // the Range of each request
  } cases[] = {
      {"206 with the range asked", {{Step::Kind::CutAfter, cut}, {}}, {"", from_cut}},
      {"the range ignored: 200 and the whole file", {{Step::Kind::CutAfter, cut}, {.reply = Step::Reply::Whole}},
       {"", from_cut}},
      {"206 from another byte: started again", {{Step::Kind::CutAfter, cut}, {.reply = Step::Reply::WrongStart}, {}},
       {"", from_cut, ""}},
      {"206 of a file of another size: started again",
       {{Step::Kind::CutAfter, cut}, {.reply = Step::Reply::WrongTotal}, {}}, {"", from_cut, ""}},
      {"the part labelled 200: started again",
       {{Step::Kind::CutAfter, cut}, {.reply = Step::Reply::PartAs200}, {}}, {"", from_cut, ""}},
      {"a stall, then twice no answer", {{Step::Kind::Stall, cut}, {Step::Kind::Close}, {Step::Kind::Close}, {}},
       {"", from_cut, from_cut, from_cut}},
      {"an empty 200: the part kept", {{Step::Kind::CutAfter, cut}, {.reply = Step::Reply::Empty200}, {}},
       {"", from_cut, from_cut}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(replays());
    forget_salts();
    testkit::FaultPeer peer(body_, c.script);
    expect_whole(peer, c.ranges);
  }
  // The line that stopped was told, with how far it had come and when it is asked again.
  const auto waiting = std::find_if(progress_.begin(), progress_.end(), [](const auto& p) { return p.retry_in; });
  ASSERT_NE(waiting, progress_.end());
  EXPECT_EQ(waiting->bytes, cut);
  EXPECT_EQ(waiting->total, body_.size());
}

// A slow line that keeps moving is never cut: the demo has no limit for the whole transfer,
// only one for a stall (here 300 ms, with a piece every 40 ms for about 1.6 s, where the
// client's own whole limit is 500 ms).
TEST_F(ReplayDemoLine, ASlowLineIsNeverCut) {
  use_client(http::ClientOptions{.total_timeout = std::chrono::milliseconds(500)});
  ctx_->cooldown.now = [] { return std::chrono::steady_clock::now(); };  // the rate is measured
  testkit::FaultPeer peer(body_, {{.gap = std::chrono::milliseconds(40)}});
  ReplayDownloadOutcome got = fetch(peer);
  ASSERT_TRUE(got.result) << got.result.error();
  EXPECT_EQ(testkit::read_file(*got.result), demo_);
  EXPECT_EQ(peer.connections(), 1);
  ASSERT_FALSE(progress_.empty());
  EXPECT_FALSE(progress_.back().retry_in);
  EXPECT_GT(progress_.back().bytes_per_second, 0u);
}

// A line that never comes back ends the download after the give-up time without a byte, named
// by how far it came; one whose first byte never came is asked three times and named refused.
TEST_F(ReplayDemoLine, ALineThatDoesNotComeBackIsNamed) {
  ReplayDownloadSteps steps;
  steps.give_up_after = std::chrono::minutes(2);
  testkit::FaultPeer dropped(body_, {{Step::Kind::CutAfter, 8 * 1024}, {Step::Kind::Close}});
  ReplayDownloadOutcome got = fetch(dropped, steps);
  ASSERT_FALSE(got.result);
  ASSERT_TRUE(got.failure);
  EXPECT_EQ(got.failure->cause, ReplayFailureCause::Stopped);
  // The technical text keeps the transfer's own words for the last failure.
  const std::string stopped = "Replay download stopped after 8192 bytes: ";
  EXPECT_TRUE(got.result.error().starts_with(stopped) && got.result.error().size() > stopped.size())
      << got.result.error();
  EXPECT_EQ(got.failure->reached.bytes, 8u * 1024);
  EXPECT_EQ(got.failure->reached.total, body_.size());
  std::chrono::milliseconds waited{0};
  for (auto w : waits()) {
    EXPECT_LE(w, std::chrono::seconds(30)) << "asked again at least every 30 s";
    waited += w;
  }
  EXPECT_GE(waited, std::chrono::minutes(2));
  EXPECT_LE(waited, std::chrono::minutes(3));
  // The part stays for the next press, marked as stopped: a start does not take it up.
  EXPECT_EQ(names_in(replays()), (std::vector<std::string>{"143414938.dem.bz2.part", "143414938.dem.bz2.part.json"}));
  const auto record = read_replay_part_record(replays(), kDownloadMatch);
  ASSERT_TRUE(record);
  EXPECT_TRUE(record->stopped);
  EXPECT_EQ(record->total, body_.size());
  EXPECT_EQ(cut_replay_downloads(replays()), std::vector<uint64_t>{});

  fs::remove_all(replays());

  waits_.clear();
  const int closed = testkit::LoopbackServer::closed_port();
  ctx_->endpoints.replay_domain = "localhost:" + std::to_string(closed);
  ReplayDownloadInput in;
  in.match_id = kDownloadMatch;
  in.replays_dir = replays();
  in.api = ctx_;
  got = run(download_replay(std::move(in), steps));
  ASSERT_TRUE(got.failure);
  EXPECT_EQ(got.failure->cause, ReplayFailureCause::Refused);
  ASSERT_FALSE(got.result);
  EXPECT_TRUE(got.result.error().starts_with("Replay download failed: error sending request for url (") &&
              !got.result.error().ends_with(".dem.bz2)"))
      << got.result.error();
  ASSERT_TRUE(got.failure->service);
  EXPECT_EQ(got.failure->service->kind, FailureKind::Unreachable);
  EXPECT_EQ(waits().size(), 2u);
}

// An answer that ends before the file's total is no whole file, though its transfer ended
// well: a 206 whose length stops short of the end it names, and a 200 with no length that the
// close ends early (its total known from an earlier answer of the same file). Each is asked
// again from where it stopped.
TEST_F(ReplayDemoLine, AShortAnswerIsNoWholeFile) {
  const size_t cut = 10 * 1024, piece = 6 * 1024;
  const auto from = [](size_t at) { return "bytes=" + std::to_string(at) + "-"; };
  struct Case {
    const char* name;
    std::vector<Step> script;
    std::vector<std::string> ranges;
  } cases[] = {
      {"a 206 that stops short of the end",
       {{Step::Kind::CutAfter, cut}, {.bytes = piece, .reply = Step::Reply::ShortLength}, {}},
       {"", from(cut), from(cut + piece)}},
      {"a 200 of no length that the close ends early",
       {{Step::Kind::CutAfter, cut}, {Step::Kind::CutAfter, piece, Step::Reply::WholeNoLength}, {}},
       {"", from(cut), from(piece)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(replays());
    testkit::FaultPeer peer(body_, c.script);
    expect_whole(peer, c.ranges);
  }
}

// A download cut by a quit goes on from its part at the next start: what the replays folder
// holds between two asks (copied there, as a quit or a crash leaves it) is asked from where it
// stops, with the file's validator, and only the rest comes again.
TEST_F(ReplayDemoLine, AQuitGoesOnFromThePartAtTheNextStart) {
  const size_t stop_at = 16 * 1024;
  const fs::path left = root_ / "left_by_a_quit";
  testkit::FaultPeer peer(body_, {{Step::Kind::Stall, stop_at}, {}});
  ctx_->sleep = [&](std::chrono::milliseconds) -> asio::awaitable<void> {
    if (!fs::exists(left)) fs::copy(replays(), left);
    co_return;
  };
  ASSERT_TRUE(fetch(peer).result);
  ASSERT_TRUE(fs::exists(left));

  // The next start: the folder as the quit left it.
  fs::remove_all(replays());
  fs::copy(left, replays());
  EXPECT_EQ(fs::file_size(replay_part_path(replays(), kDownloadMatch)), stop_at);
  EXPECT_EQ(cut_replay_downloads(replays()), std::vector<uint64_t>{kDownloadMatch}) << "taken up at the start";
  const auto left_record = read_replay_part_record(replays(), kDownloadMatch);
  ASSERT_TRUE(left_record);
  EXPECT_EQ(left_record->on_disk, stop_at) << "flushed before the next ask, and recorded so";
  const size_t asked_before = peer.ranges().size();
  ReplayDownloadOutcome got = fetch(peer);
  ASSERT_TRUE(got.result) << got.result.error();
  EXPECT_EQ(testkit::read_file(*got.result), demo_);
  const auto ranges = peer.ranges(), if_ranges = peer.if_ranges();
  EXPECT_EQ(std::vector<std::string>(ranges.begin() + asked_before, ranges.end()),
            std::vector<std::string>{"bytes=" + std::to_string(stop_at) + "-"});
  EXPECT_EQ(if_ranges.back(), peer.etag());
  EXPECT_EQ(names_in(replays()), std::vector<std::string>{"143414938.dem"}) << "the part goes once the replay is whole";
  // The first word of the new run: asked again from where it stopped.
  const auto told = progress();
  ASSERT_FALSE(told.empty());
  EXPECT_TRUE(told.front().asking);
  EXPECT_EQ(told.front().bytes, stop_at);
  EXPECT_EQ(told.front().total, body_.size());
}

// A download that gave up keeps its part, and the next press goes on from it while the server's
// file is the same; a changed file (another ETag) starts again, whether the server honours
// If-Range with a 200 or ignores it and sends the range of the new file.
TEST_F(ReplayDemoLine, AGiveUpGoesOnFromThePartAtTheNextPress) {
  const size_t cut = 12 * 1024;
  const std::string from_cut = "bytes=" + std::to_string(cut) + "-";
  const std::string new_demo = noise(40'100);
  const std::string new_body = bzip2_of(new_demo);
  struct Case {
    const char* name;
    bool changed = false;
    bool if_range = true;
    std::vector<std::string> ranges;  // of the press
  } cases[] = {
      {"the same file", false, true, {from_cut}},
      {"a changed file, If-Range honoured", true, true, {from_cut}},
      {"a changed file, If-Range ignored", true, false, {from_cut, ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(replays());
    ReplayDownloadSteps steps;
    steps.give_up_after = std::chrono::minutes(1);
    testkit::FaultPeer peer(body_, {{Step::Kind::CutAfter, cut}, {Step::Kind::Close}});
    ReplayDownloadOutcome gave_up = fetch(peer, steps);
    ASSERT_TRUE(gave_up.failure);
    EXPECT_EQ(gave_up.failure->cause, ReplayFailureCause::Stopped);
    ASSERT_EQ(fs::file_size(replay_part_path(replays(), kDownloadMatch)), cut);

    // The press, the line back.
    peer.rescript({{.if_range = c.if_range}});
    if (c.changed) peer.replace_body(new_body);
    const size_t asked_before = peer.ranges().size();
    ReplayDownloadOutcome got = fetch(peer);
    ASSERT_TRUE(got.result) << got.result.error();
    EXPECT_EQ(testkit::read_file(*got.result), c.changed ? new_demo : demo_);
    const auto ranges = peer.ranges(), if_ranges = peer.if_ranges();
    EXPECT_EQ(std::vector<std::string>(ranges.begin() + asked_before, ranges.end()), c.ranges);
    EXPECT_EQ(if_ranges[asked_before], "\"v1\"") << "the validator of the file the part holds";
    // The words of the bytes that come say that it began again, and why.
    const auto told = progress();
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back().restart, c.changed ? DownloadRestart::FileChanged : DownloadRestart::None);
  }
}

// What a quit, a crash or a power cut left in the replays folder for `peer`'s file: the part's
// bytes, and a record of the file at `url` (by default the one the download asks).
void keep_part(const fs::path& replays, const testkit::FaultPeer& peer, std::string bytes, size_t total,
               std::optional<uint64_t> on_disk, std::optional<std::string> url = std::nullopt) {
  ReplayPartRecord record;
  record.url = url.value_or(build_demo_url("localhost:" + std::to_string(peer.port()), 1, kDownloadMatch, 7));
  record.etag = "\"v1\"";
  record.total = total;
  record.on_disk = on_disk;
  testkit::write_file(replay_part_path(replays, kDownloadMatch), bytes);
  ASSERT_TRUE(write_replay_part_record(replays, kDownloadMatch, record));
}

// A part is taken up only as far as the disk held it: a power cut leaves the tail that was never
// written as zeros, which are fetched again rather than spliced in, and a part kept for another
// address is not taken up at all.
TEST_F(ReplayDemoLine, APartIsTakenUpOnlyAsFarAsTheDiskHadIt) {
  const size_t n = 16 * 1024;
  const std::string zeros(8 * 1024, '\0');
  // The resume point of a record written before the flushed mark was kept: after the last
  // byte that is not zero.
  const size_t last_set = body_.substr(0, n).find_last_not_of('\0') + 1;
  const auto from = [](size_t at) { return "bytes=" + std::to_string(at) + "-"; };
  struct Case {
    const char* name;
    std::string part;
    std::optional<uint64_t> on_disk;
    bool other_address = false;
    std::vector<std::string> ranges;
  } cases[] = {
      {"zeros after the flushed mark", body_.substr(0, n) + zeros, n, false, {from(n)}},
      {"zeros and no mark (an older record)", body_.substr(0, n) + zeros, std::nullopt, false, {from(last_set)}},
      {"bytes after the mark that are no zeros are kept", body_.substr(0, n + 4096), n, false, {from(n + 4096)}},
      {"all zeros past the mark", std::string(n, '\0'), 0, false, {""}},
      {"a part recorded for another address", body_.substr(0, n), n, true, {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(replays());
    testkit::FaultPeer peer(body_, {{}});
    std::optional<std::string> url;
    if (c.other_address) url = "http://replay1.localhost:9/1422450/143414938_8.dem.bz2";
    keep_part(replays(), peer, c.part, body_.size(), c.on_disk, url);
    expect_whole(peer, c.ranges);
  }
}

// A demo spliced onto a kept part that does not unpack is the disk's fault until the server's
// whole file says otherwise: the download fetches it again whole, once, by itself, says why, and
// blames the server only for a whole file of its own that does not unpack.
TEST_F(ReplayDemoLine, AKeptPartThatDoesNotUnpackIsFetchedAgainWhole) {
  const size_t n = 16 * 1024;
  std::string damaged = body_.substr(0, n);
  for (size_t i = 4096; i < 8192; ++i) damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
  const std::string not_a_demo = noise(body_.size());
  struct Case {
    const char* name;
    std::optional<std::string> kept;  // the part an earlier run left
    bool server_file_broken = false;
    std::vector<std::string> ranges;
    bool whole = true;
  } cases[] = {
      {"a damaged part: fetched again whole", damaged, false, {"bytes=16384-", ""}},
      {"the server's own file does not unpack", std::nullopt, true, {""}, false},
      {"a damaged part and a broken file on the server", not_a_demo.substr(0, n), true, {"bytes=16384-", ""}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(replays());
    const std::string& served = c.server_file_broken ? not_a_demo : body_;
    testkit::FaultPeer peer(served, {{}});
    if (c.kept) keep_part(replays(), peer, *c.kept, served.size(), n);
    ReplayDownloadOutcome got = fetch(peer);
    EXPECT_EQ(peer.ranges(), c.ranges);
    const auto told = progress();
    const bool said_why = std::any_of(told.begin(), told.end(), [](const DownloadProgress& p) {
      return p.restart == DownloadRestart::KeptPartBroken;
    });
    EXPECT_EQ(said_why, c.kept.has_value());
    if (c.whole) {
      ASSERT_TRUE(got.result) << got.result.error();
      EXPECT_EQ(testkit::read_file(*got.result), demo_);
      continue;
    }
    ASSERT_TRUE(got.failure);
    EXPECT_EQ(got.failure->cause, ReplayFailureCause::Broken) << "the whole file came from the server";
    EXPECT_TRUE(names_in(replays()).empty());
  }
}

// The wait before the next ask counts down while it lasts: "in 4 s", "in 3 s", … on the
// download's clock, here moved on a second at a time once the ticker told the second before.
TEST_F(ReplayDemoLine, TheWaitBeforeTheNextAskCountsDown) {
  // Waits of 0.5, 1, 2 and 4 s before the line comes back.
  testkit::FaultPeer peer(body_, {{Step::Kind::CutAfter, 8 * 1024}, {Step::Kind::Close}, {Step::Kind::Close},
                                  {Step::Kind::Close}, {}});
  ReplayDownloadSteps steps;
  steps.stall_look_every = std::chrono::milliseconds(5);
  const auto told_since = [this](size_t from, std::chrono::seconds left) {
    const auto told = progress();
    return std::any_of(told.begin() + static_cast<std::ptrdiff_t>(std::min(from, told.size())), told.end(),
                       [&](const DownloadProgress& p) { return p.retry_in == left && !p.stalled_for; });
  };
  ctx_->sleep = [&](std::chrono::milliseconds d) -> asio::awaitable<void> {
    const size_t from = progress().size();
    for (auto left = std::chrono::ceil<std::chrono::seconds>(d); left > std::chrono::seconds(1);) {
      {
        std::lock_guard lock(waits_mutex_);
        now_ += std::chrono::seconds(1);
      }
      left -= std::chrono::seconds(1);
      for (int i = 0; i < 6000 && !told_since(from, left); ++i) co_await sleep_for(std::chrono::milliseconds(10));
    }
    std::lock_guard lock(waits_mutex_);
    now_ += std::chrono::seconds(1);
  };
  ReplayDownloadOutcome got = fetch(peer, steps);
  ASSERT_TRUE(got.result) << got.result.error();
  // The longest wait, as it was told from its start to the ask after it.
  const auto told = progress();
  const auto start = std::find_if(told.rbegin(), told.rend(), [](const DownloadProgress& p) {
    return p.retry_in == std::chrono::seconds(4);
  });
  ASSERT_NE(start, told.rend());
  std::vector<int64_t> left;
  for (auto it = start.base() - 1; it != told.end() && !it->asking; ++it) {
    ASSERT_TRUE(it->retry_in);
    left.push_back(it->retry_in->count());
    const std::string words = download_progress_words(kDownloadMatch, *it);
    EXPECT_NE(words.find(fmt::format("in {} s, from where it stopped", left.back())), std::string::npos) << words;
  }
  EXPECT_EQ(left, (std::vector<int64_t>{4, 3, 2, 1}));
}

// A folder, a link or a pipe where the download needs a name of its own is named with what to do,
// on every press, and is never removed.
TEST_F(ReplayDemoLine, WhatStandsInTheWayOfThePartIsNamedAndKept) {
  const fs::path part = replay_part_path(replays(), kDownloadMatch);
  const fs::path demo = replays() / "143414938.dem";
  struct Case {
    const char* name;
    fs::path at;
    NameInTheWay::Kind kind;
    std::function<void()> make;
  } cases[] = {
      {"a folder at the part's name", part, NameInTheWay::Kind::Folder, [&] { fs::create_directories(part / "x"); }},
      {"a link at the part's name", part, NameInTheWay::Kind::Link,
       [&] {
         fs::create_directories(replays());
         fs::create_symlink(root_ / "elsewhere", part);
       }},
      {"a pipe at the part's name", part, NameInTheWay::Kind::NotAFile,
       [&] { ASSERT_TRUE(testkit::make_fifo(part)); }},
      {"a folder at the replay's name", demo, NameInTheWay::Kind::Folder, [&] { fs::create_directories(demo / "x"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(replays());
    c.make();
    testkit::FaultPeer peer(body_, {{}});
    for (int press = 0; press < 2; ++press) {
      ReplayDownloadOutcome got = fetch(peer);
      ASSERT_TRUE(got.failure);
      EXPECT_EQ(got.failure->cause, ReplayFailureCause::Disk);
      ASSERT_TRUE(got.failure->in_the_way);
      EXPECT_EQ(got.failure->in_the_way->path, c.at.string());
      EXPECT_EQ(got.failure->in_the_way->kind, c.kind);
      const std::string words = replay_download_failure_text(kDownloadMatch, *got.failure, got.result.error());
      EXPECT_NE(words.find(c.at.string()), std::string::npos) << words;
      std::error_code ec;
      EXPECT_TRUE(fs::exists(fs::symlink_status(c.at, ec))) << "never removed";
    }
  }
}

// Two downloads into a replays folder that stops answering (its every step held, as a network
// drive that stopped holds them in the kernel) hold only the blocking pool: the backend's task
// threads go on serving, each download says that the folder does not answer, and both end well
// once it answers again.
TEST_F(ReplayDemoLine, DownloadsIntoAFolderThatDoesNotAnswerHoldNoTaskThread) {
  ctx_->cooldown.now = [] { return std::chrono::steady_clock::now(); };
  testkit::FaultPeer peer(body_, {{}});
  ctx_->endpoints.replay_domain = "localhost:" + std::to_string(peer.port());
  auto gate = std::make_shared<std::promise<void>>();
  ReplayDownloadSteps steps;
  steps.stall_look_every = std::chrono::milliseconds(10);
  steps.folder_silence = std::chrono::milliseconds(50);
  steps.folder_gate = [opened = gate->get_future().share()] { opened.wait(); };
  BackendRuntime rt;
  std::vector<std::shared_ptr<std::promise<ReplayDownloadOutcome>>> ends;
  for (const char* folder : {"replays_a", "replays_b"}) {
    auto end = std::make_shared<std::promise<ReplayDownloadOutcome>>();
    ends.push_back(end);
    ReplayDownloadInput in;
    in.match_id = kDownloadMatch;
    in.replays_dir = root_ / folder;
    in.api = ctx_;
    in.progress = [this](const DownloadProgress& p) {
      std::lock_guard lock(waits_mutex_);
      progress_.push_back(p);
    };
    rt.spawn([](ReplayDownloadInput in, ReplayDownloadSteps steps, std::shared_ptr<std::promise<ReplayDownloadOutcome>> end)
                 -> asio::awaitable<void> { end->set_value(co_await download_replay(std::move(in), std::move(steps))); }(
                     std::move(in), steps, end));
  }
  const auto silent = [this] {
    std::set<std::string> folders;
    for (const DownloadProgress& p : progress())
      if (p.silent_folder) folders.insert(*p.silent_folder);
    return folders.size();
  };
  for (int i = 0; i < 3000 && silent() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(silent(), 2u) << "each download says its folder does not answer";
  auto served = std::make_shared<std::promise<void>>();
  rt.spawn([](std::shared_ptr<std::promise<void>> s) -> asio::awaitable<void> {
    s->set_value();
    co_return;
  }(served));
  EXPECT_EQ(served->get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready)
      << "the task threads still serve";
  gate->set_value();
  for (const auto& end : ends) {
    auto got = end->get_future();
    ASSERT_EQ(got.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const ReplayDownloadOutcome outcome = got.get();
    ASSERT_TRUE(outcome.result) << outcome.result.error();
    EXPECT_EQ(testkit::read_file(*outcome.result), demo_);
  }
  rt.shutdown();
}

// A line that stops mid-body is told while it waits, before the stall limit ends the transfer:
// how long no byte has come, and what is left of the limit; once bytes come again the words
// go. Where the limit is also the give-up, they say the download stops then. The limits are
// the real clock's: told after 100 ms, a stall limit of 1 s.
TEST_F(ReplayDemoLine, AStallIsToldWhileItWaits) {
  const size_t cut = 12 * 1024;
  ctx_->cooldown.now = [] { return std::chrono::steady_clock::now(); };
  for (const bool gives_up : {false, true}) {
    SCOPED_TRACE(gives_up ? "the limit is the give-up" : "asked again at the limit");
    fs::remove_all(replays());
    forget_salts();
    testkit::FaultPeer peer(body_, {{Step::Kind::Stall, cut}, {}});
    ReplayDownloadSteps steps;
    steps.stall_told_after = std::chrono::milliseconds(100);
    steps.stall_look_every = std::chrono::milliseconds(20);
    if (gives_up) steps.give_up_after = std::chrono::milliseconds(500);
    ctx_->endpoints.replay_domain = "localhost:" + std::to_string(peer.port());
    progress_.clear();
    ReplayDownloadInput in;
    in.match_id = kDownloadMatch;
    in.replays_dir = replays();
    in.api = ctx_;
    in.progress = [this](const DownloadProgress& p) {
      std::lock_guard lock(waits_mutex_);
      progress_.push_back(p);
    };
    steps.demo_head_timeout = std::chrono::milliseconds(5000);
    steps.demo_stall_timeout = std::chrono::milliseconds(1000);
    ReplayDownloadOutcome got = run(download_replay(std::move(in), steps));
    EXPECT_EQ(got.result.has_value(), !gives_up) << (got.result ? "" : got.result.error());
    const auto told = progress();
    const auto stalled = std::find_if(told.begin(), told.end(), [](const auto& p) { return p.stalled_for; });
    ASSERT_NE(stalled, told.end()) << "the stall was told before its limit";
    EXPECT_EQ(stalled->bytes, cut);
    EXPECT_EQ(stalled->total, body_.size());
    ASSERT_TRUE(stalled->retry_in);
    EXPECT_LE(*stalled->retry_in, std::chrono::seconds(2)) << "what is left of the limit";
    EXPECT_EQ(stalled->bytes_per_second, 0u);
    EXPECT_EQ(stalled->gives_up, gives_up);
    if (!gives_up) {
      EXPECT_FALSE(told.back().stalled_for) << "the words go once bytes come";
      EXPECT_EQ(peer.ranges(), (std::vector<std::string>{"", "bytes=" + std::to_string(cut) + "-"}));
    }
  }
}

// A replays folder on a disk that fills mid-body: the system's own ENOSPC from a small tmpfs of
// the test's own. The download ends as a full disk naming the folder and the room the rest of
// the file needs, keeps what came for the next press, and that press goes on from it once the
// disk has room again.
TEST_F(ReplayDemoLine, AFullDiskKeepsThePartForTheNextPress) {
  testkit::SmallDisk disk(256 * 1024);
  NEED_SMALL_DISK(disk);
  const std::string demo = noise(600 * 1024);
  const std::string body = bzip2_of(demo);
  testkit::FaultPeer peer(body, {{}});
  const fs::path folder = disk / "replays";
  const auto fetch_into_disk = [&] {
    ctx_->endpoints.replay_domain = "localhost:" + std::to_string(peer.port());
    ReplayDownloadInput in;
    in.match_id = kDownloadMatch;
    in.replays_dir = folder;
    in.api = ctx_;
    return run(download_replay(std::move(in)));
  };
  ReplayDownloadOutcome full = fetch_into_disk();
  ASSERT_FALSE(full.result);
  ASSERT_TRUE(full.failure);
  EXPECT_EQ(full.failure->cause, ReplayFailureCause::Disk) << full.result.error();
  ASSERT_TRUE(full.failure->disk) << "for want of room, not of a right to write";
  EXPECT_EQ(full.failure->disk->folder, folder.string());
  const uint64_t kept = fs::file_size(replay_part_path(folder, kDownloadMatch));
  EXPECT_GT(kept, 0u);
  EXPECT_LT(kept, body.size());
  EXPECT_EQ(full.failure->reached.bytes, kept);
  EXPECT_EQ(full.failure->disk->needed_bytes, body.size() - kept) << "the rest of the file";
  const std::string words = replay_download_failure_text(kDownloadMatch, *full.failure, full.result.error());
  EXPECT_NE(words.find(folder.string()), std::string::npos) << words;
  EXPECT_NE(words.find(format_byte_size(body.size() - kept)), std::string::npos) << words;
  const auto record = read_replay_part_record(folder, kDownloadMatch);
  ASSERT_TRUE(record);
  EXPECT_TRUE(record->stopped) << "kept for a press, not taken up at a start";

  ASSERT_TRUE(disk.grow(4 << 20));
  const size_t asked_before = peer.ranges().size();
  ReplayDownloadOutcome got = fetch_into_disk();
  ASSERT_TRUE(got.result) << got.result.error();
  EXPECT_EQ(testkit::read_file(*got.result), demo);
  const auto ranges = peer.ranges();
  EXPECT_EQ(std::vector<std::string>(ranges.begin() + asked_before, ranges.end()),
            std::vector<std::string>{"bytes=" + std::to_string(kept) + "-"});
}

// A re-ask into a line that went dark gives up at the connect limit, however long the server may
// take to begin a first answer, and the download goes on as soon as the line is back: a line
// whose connections are made and never answered, and one whose SYNs are dropped. The limits are
// the real clock's: 200 ms to connect, 20 s for a first answer, a give-up after 10 s without a
// byte, so a re-ask that waited for the first answer's limit would end the download.
TEST_F(ReplayDemoLine, AReAskIntoADeadLineGivesUpAtTheConnectLimit) {
  const size_t cut = 8 * 1024;
  for (const testkit::DarkLine how : {testkit::DarkLine::Silent, testkit::DarkLine::NoSyn}) {
    SCOPED_TRACE(how == testkit::DarkLine::Silent ? "made, never answered" : "no SYN answered");
    fs::remove_all(replays());
    use_client(http::ClientOptions{.connect_timeout = std::chrono::milliseconds(200)});
    ctx_->cooldown.now = [] { return std::chrono::steady_clock::now(); };
    testkit::FaultPeer peer(body_, {{.kind = Step::Kind::Stall, .bytes = cut, .then_dark = how}, {}});
    int dark_waits = 0;
    ctx_->sleep = [&](std::chrono::milliseconds) -> asio::awaitable<void> {
      if (peer.dark() && ++dark_waits == 3) peer.come_back();
      co_return;
    };
    ReplayDownloadSteps steps;
    steps.give_up_after = std::chrono::seconds(10);
    ctx_->endpoints.replay_domain = "localhost:" + std::to_string(peer.port());
    ReplayDownloadInput in;
    in.match_id = kDownloadMatch;
    in.replays_dir = replays();
    in.api = ctx_;
    std::vector<DownloadProgress> told;
    in.progress = [&](const DownloadProgress& p) { told.push_back(p); };
    steps.demo_head_timeout = std::chrono::seconds(20);
    steps.demo_stall_timeout = std::chrono::milliseconds(300);
    ReplayDownloadOutcome got = run(download_replay(std::move(in), steps));
    ASSERT_TRUE(got.result) << got.result.error();
    EXPECT_EQ(testkit::read_file(*got.result), demo_);
    EXPECT_EQ(dark_waits, 3) << "the line came back after the third wait and was asked again at once";
    EXPECT_EQ(peer.ranges(), (std::vector<std::string>{"", "bytes=" + std::to_string(cut) + "-"}));
    // Each wait said when it is asked again, and each ask that it is out.
    const auto asking = std::count_if(told.begin(), told.end(), [](const auto& p) { return p.asking; });
    const auto waiting = std::count_if(told.begin(), told.end(), [](const auto& p) { return p.retry_in.has_value(); });
    EXPECT_EQ(waiting, 3);
    EXPECT_EQ(asking, 3) << "two asks into the dark line, and the one that was answered";
    const auto first_ask = std::find_if(told.begin(), told.end(), [](const auto& p) { return p.asking; });
    ASSERT_NE(first_ask, told.end());
    EXPECT_EQ(first_ask->bytes, cut);
  }
}

TEST(ContentRangeHeader, ReadsTheRangeAndTheTotal) {
  const struct {
    std::string_view text;
    std::optional<ContentRange> range;
  } cases[] = {
      {"bytes 100-199/200", ContentRange{100, 199, 200}},
      {"Bytes 0-0/1", ContentRange{0, 0, 1}},
      {" bytes  5-9/* ", ContentRange{5, 9, std::nullopt}},
      {"bytes 10-5/20", std::nullopt},
      {"bytes 0-19/20 x", std::nullopt},
      {"bytes 0-20/20", std::nullopt},
      {"items 0-1/2", std::nullopt},
      {"bytes */200", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_content_range(c.text), c.range) << c.text;
}

TEST_F(ReplayDownload, SteamCacheHitAndAThrowingJob) {
  steam_root_ = root_ / "steam";
  ReplayDownloadSteps steps;
  steps.scan = [](fs::path) -> asio::awaitable<Result<std::vector<HarvestedSalts>>> {
    co_return std::vector<HarvestedSalts>{{kDownloadMatch, 1, std::nullopt, 7, "veltrane-live"}};
  };
  steps.decompress = [](const fs::path&, const fs::path&, uint64_t) -> Result<fs::path> {
    throw std::runtime_error("disk on fire");
  };
  server_.script(kDemoPath, {{200, bzip2_of(pattern(2000))}});
  ReplayDownloadOutcome got = download(steps);
  EXPECT_EQ(error_of(got), "Replay decompression task panicked: disk on fire");
  EXPECT_EQ(server_.requests(), std::vector<std::string>{kDemoPath}) << "salts from the Steam cache, no API request";
  EXPECT_TRUE(names_in(replays()).empty());

  // A hit without a replay salt is ignored.
  steps.scan = [](fs::path) -> asio::awaitable<Result<std::vector<HarvestedSalts>>> {
    co_return std::vector<HarvestedSalts>{{kDownloadMatch, 1, 5, std::nullopt, "veltrane-live"}};
  };
  server_.clear_log();
  EXPECT_EQ(error_of(download(steps)), kNotReady);
  EXPECT_EQ(server_.requests(), std::vector<std::string>{kSaltsPath});
}

class PostDownloadBuild : public apitest::ApiFixture {
 protected:
  std::optional<CachedMatchDetail> build(ReplayBuildJob job) {
    PostDownloadInput in{76561197960265729ull, root_, root_ / "replays" / "7.dem", nullptr, ctx_, 7};
    return run(build_downloaded_replay_detail(std::move(in), std::move(job)));
  }
  fs::path detail_file() const { return root_ / "cache" / "matches" / "detail_v2_7.json"; }
};

TEST_F(PostDownloadBuild, StoresTheBuiltDetail) {
  std::optional<uint64_t> seen_steam_id;
  testkit::write_file(detail_file(), "not json");
  auto got = build([&](std::optional<uint64_t> steam_id, fs::path, fs::path, std::shared_ptr<const ItemCatalog>,
                       uint64_t match_id) -> Result<CachedMatchDetail> {
    seen_steam_id = steam_id;
    CachedMatchDetail d;
    d.match_id = match_id;
    d.duration_s = 1800;
    return d;
  });
  ASSERT_TRUE(got);
  EXPECT_EQ(seen_steam_id, 76561197960265729ull);
  auto stored = load_detail_v2_cache(root_, 7);
  ASSERT_TRUE(stored) << "the unreadable file is rewritten";
  EXPECT_EQ(stored->duration_s, 1800u);
}

TEST_F(PostDownloadBuild, AFailedOrThrowingBuildWritesNothing) {
  EXPECT_FALSE(build([](auto, auto, auto, auto, auto) -> Result<CachedMatchDetail> { return fail("bad demo"); }));
  EXPECT_FALSE(build([](auto, auto, auto, auto, auto) -> Result<CachedMatchDetail> { throw std::runtime_error("x"); }));
  EXPECT_FALSE(fs::exists(detail_file()));
}

}  // namespace
}  // namespace vv
