/*
 * Drives the download of a Valve match metadata file against a scripted loopback server, along
 * with the URL rules in front of it. The fixture points the replay domain at "localhost:<port>",
 * so a built URL such as replay183.localhost:<port> reaches that server. A download then requests
 * the file, decompresses and decodes it, asks for the player names and writes the detail file. The
 * tests follow that path through the server's request log, the returned detail and the file on
 * disk, and check that failures leave no file behind.
 */
#include <gtest/gtest.h>

#include "src/api/valve_meta.h"
#include "src/net/endpoints.h"
#include "tests/api/match_test_support.h"
#include "tests/support/api_test_support.h"
#include "tests/support/demo_testkit/proto_writer.h"

namespace vv::apitest {
namespace {

using demo::testkit::ProtoWriter;
using testkit::ScriptedAnswer;

// A compressed CMsgMatchMetaData for one match with players 3 and 4.
std::string meta_file(uint64_t match_id) {
  ProtoWriter info;
  // Field 1 comes back as duration_s, so 65 here is the 65 expected below. The match id is written
  // here and again in the outer message.
  info.field_varint(1, 65).field_varint(6, match_id);
  info.field_message(4, ProtoWriter().field_varint(1, 3).field_varint(6, 0));
  info.field_message(4, ProtoWriter().field_varint(1, 4).field_varint(6, 1));
  ProtoWriter contents;
  contents.field_message(2, info);
  ProtoWriter outer;
  // The inner message travels as plain bytes in field 2, so a reader has to decode twice: the
  // outer message first, then its payload.
  outer.field_varint(1, 1).field_bytes(2, contents.span()).field_varint(3, match_id);
  return bzip2_bytes(outer.bytes());
}

class ValveMeta : public ApiFixture {
 protected:
  void SetUp() override {
    ApiFixture::SetUp();
    // The port is known once the base fixture has set up the server, so the domain has to be built
    // after that call and stored in the context before a download.
    domain_ = "localhost:" + std::to_string(server_.port());
    ctx_->endpoints.replay_domain = domain_;
  }
  Result<CachedMatchDetail> download(std::optional<std::string> url = std::nullopt, uint64_t match = 123) {
    // 183 becomes the host replay183, and 456 the second half of the file name 123_456. Without a
    // url the address is built from these numbers.
    return run(download_valve_meta(*ctx_, match, 183, 456, std::move(url), {}, {}));
  }
  std::filesystem::path detail_file(uint64_t match) const {
    return root_ / "cache" / "matches" / ("detail_v2_" + std::to_string(match) + ".json");
  }
  std::string domain_;
};

TEST_F(ValveMeta, BuiltUrlDecodedNamedAndCached) {
  server_.script("/1422450/123_456.meta.bz2", {{200, meta_file(123)}});
  server_.script("/v1/players/steam", {{200, R"([{"account_id":3,"personaname":"Ann"}])"}});
  auto d = download();
  ASSERT_TRUE(d) << d.error();
  const auto seen = server_.seen();
  // Stops the test before seen[0] and seen[1] are read from a log that is too short.
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[0].target, "/1422450/123_456.meta.bz2");
  EXPECT_EQ(seen[0].host, "replay183." + domain_);
  EXPECT_EQ(seen[1].target, "/v1/players/steam?account_ids=3,4");
  EXPECT_EQ(d->duration_s, 65u);
  ASSERT_EQ(d->players.size(), 2u);
  EXPECT_EQ(d->players[0].name, "Ann");
  EXPECT_FALSE(d->players[1].name) << "left out of the answer: not known";
  // The file equals the returned detail, names included, so it is written after the name lookup.
  EXPECT_EQ(deserialize_cached_match_detail(detail_file(123)), *d);
}

TEST_F(ValveMeta, CallerUrls) {
  const std::string port = std::to_string(server_.port());
  // An accepted host is "replay", digits, a dot and the exact domain, in either letter case, over
  // http or https. The port belongs to the domain: leaving it out or giving port 1 fails, as do
  // user info and a longer host that merely begins the same way.
  const std::pair<std::string, bool> cases[] = {
      {"http://replay7.localhost:" + port + "/x.meta.bz2", true},
      {"https://REPLAY12.localhost:" + port + "/a", true},
      {"https://example.invalid/x.meta.bz2", false},
      {"ftp://replay7.localhost:" + port + "/x", false},
      {"http://replay7.localhost:1/x", false},
      {"http://replay7.localhost/x", false},
      {"http://replay.localhost:" + port + "/x", false},
      {"http://replayx7.localhost:" + port + "/x", false},
      {"http://replay7.localhost.evil:" + port + "/x", false},
      {"http://127.0.0.1:" + port + "/x", false},
      {"http://user:pw@replay7.localhost:" + port + "/x", false},
      {"http://", false},
      {"", false},
  };
  for (const auto& [url, ok] : cases) EXPECT_EQ(is_replay_server_url(url, domain_), ok) << url;
  EXPECT_TRUE(is_replay_server_url("http://replay183.valve.net/1422450/1_2.meta.bz2", "valve.net"));
  // The port rule holds the other way round too: a domain without a port refuses 8080.
  EXPECT_FALSE(is_replay_server_url("http://replay183.valve.net:8080/x", "valve.net"));
  EXPECT_EQ(build_meta_url("valve.net", 183, 123, 456), "http://replay183.valve.net/1422450/123_456.meta.bz2");

  server_.script("/custom.meta.bz2", {{200, meta_file(123)}});
  server_.script("/1422450/123_456.meta.bz2", {{200, meta_file(123)}});
  // An accepted URL is requested as given: the host stays replay7 and is not rebuilt as replay183.
  ASSERT_TRUE(download("http://replay7.localhost:" + port + "/custom.meta.bz2"));
  EXPECT_EQ(server_.seen()[0].target, "/custom.meta.bz2");
  EXPECT_EQ(server_.seen()[0].host, "replay7." + domain_);
  server_.clear_log();
  // A refused URL is no error. The download falls back to the built address, and the cleared log
  // makes that request number 0.
  ASSERT_TRUE(download("https://example.invalid/x.meta.bz2"));
  EXPECT_EQ(server_.seen()[0].target, "/1422450/123_456.meta.bz2");
}

TEST_F(ValveMeta, FailuresCacheNothing) {
  struct Case {
    const char* what;
    ScriptedAnswer answer;
    std::string error;
  };
  // The cases fail one stage later each time: status, decompression, decoding, then the match id
  // check. The last body is one byte over the cap of 64 * 1024 * 1024 = 67108864 bytes.
  const Case cases[] = {
      {"not found", {404, "gone"}, "Valve CDN .meta returned HTTP 404 Not Found."},
      {"redirect not followed", {302, "", {{"Location", "http://127.0.0.1:1/"}}}, "Valve CDN .meta returned HTTP 302 Found."},
      {"neither bzip2 nor zstd", {200, "garbage!"}, "Failed decompressing .meta.bz2: "},
      {"not metadata", {200, bzip2_bytes(as_bytes("\xff\xff"))}, "Unable to decode Valve match metadata protobuf for #123"},
      {"another match", {200, meta_file(124)}, "Match #123 metadata answer was for match #124."},
      {"body over the cap", {200, std::string(kMetaBodyCap + 1, 'B')},
       "Failed reading .meta stream: body larger than 67108864 bytes"},
  };
  for (const Case& c : cases) {
    server_.script("/1422450/123_456.meta.bz2", {c.answer});
    auto d = download();
    ASSERT_FALSE(d) << c.what;
    EXPECT_TRUE(d.error().starts_with(c.error)) << c.what << ": " << d.error();
    EXPECT_FALSE(std::filesystem::exists(detail_file(123))) << c.what;
    // An answer for match 124 must not be filed under its own id either.
    EXPECT_FALSE(std::filesystem::exists(detail_file(124))) << c.what;
  }

  // With nothing listening there is no HTTP status, so the transport error is reported. Only its
  // start is compared, since the rest holds a port that varies.
  ctx_->endpoints.replay_domain = "localhost:" + std::to_string(testkit::LoopbackServer::closed_port());
  auto d = download();
  ASSERT_FALSE(d);
  EXPECT_TRUE(d.error().starts_with("Meta download failed: error sending request for url (http://replay183.localhost:"))
      << d.error();
}

TEST_F(ValveMeta, OnlyLocalhostOverridesTheDomain) {
  // The value is trimmed and lowercased, and a port is optional. Port 0, 70000 (above 65535) and
  // "12ab" are not valid ports, so the whole value is dropped for valve.net rather than just its
  // port.
  const std::pair<const char*, const char*> cases[] = {
      {"localhost:8765", "localhost:8765"}, {" LOCALHOST ", "localhost"},   {"localhost:0", "valve.net"},
      {"localhost:70000", "valve.net"},     {"evil.example", "valve.net"}, {"http://localhost:1", "valve.net"},
      {"localhost:12ab", "valve.net"},
  };
  for (const auto& [value, domain] : cases) {
    platform::FakeEnvironment env;
    env.set("VELTRANE_QA_REPLAY_DOMAIN", value);
    EXPECT_EQ(endpoints::replay_domain(env), domain) << value;
  }
  EXPECT_EQ(endpoints::replay_domain(platform::FakeEnvironment()), "valve.net");
}

}  // namespace
}  // namespace vv::apitest
