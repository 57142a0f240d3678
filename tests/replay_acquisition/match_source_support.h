/*
 * Ties the tests' pieces into one object: World builds an API context whose endpoints all lead to
 * its own server, and runs a coroutine to its end on the calling thread's behalf. The payload and
 * detail builders take the same player list, so a test can compare what was decoded with what it
 * expects. A payload is uncompressed; the caller packs it as the source in question would. The
 * order of World's members matters, since the context is built from the ones before it.
 */
#pragma once
// The match-detail source tests' world: a loopback server standing in for the community API
// and the replay hosts, a data folder, an API context on them, in-memory stores, and
// builders of match-metadata payloads and details.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/api/api_context.h"
#include "src/history/history_tasks.h"
#include "src/records/match_detail_cache.h"
#include "src/runtime/runtime.h"
#include "tests/support/demo_testkit/proto_writer.h"
#include "tests/support/files.h"
#include "tests/support/loopback_http/loopback_server.h"

namespace vv::sourcetest {

// One list of these feeds both meta_payload and detail_of, which keeps the encoded match and the
// expected detail in step.
struct MetaPlayer {
  uint32_t account_id = 0;
  uint32_t team = 0;
  uint32_t hero_id = 0;
};

// CMsgMatchMetaData of one match, uncompressed.
inline std::string meta_payload(uint64_t match_id, const std::vector<MetaPlayer>& players, uint32_t duration_s = 754,
                                uint32_t winning_team = 0) {
  using demo::testkit::ProtoWriter;
  // Three layers, built from the inside out: the match info, a message that holds it as field 2,
  // and an outer message that holds that one's bytes as field 2. A length-delimited field needs
  // its content finished first, so the order can't be turned round. The default duration of 754 s
  // is 12:34.
  ProtoWriter info;
  info.field_varint(1, duration_s).field_varint(3, winning_team);
  for (const MetaPlayer& p : players)
    info.field_message(
        4, ProtoWriter().field_varint(1, p.account_id).field_varint(6, p.team).field_varint(12, p.hero_id));
  // The match id stands in the info and again in field 3 of the outer message; both come from the
  // same argument, so they agree.
  info.field_varint(6, match_id);
  ProtoWriter contents;
  contents.field_message(2, info);
  ProtoWriter outer;
  outer.field_varint(1, 1).field_bytes(2, contents.span()).field_varint(3, match_id);
  // A named copy, so that both iterators below belong to the same vector.
  const std::vector<uint8_t> bytes = outer.bytes();
  return std::string(bytes.begin(), bytes.end());
}

inline std::vector<uint8_t> bytes_of(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// The players' names are not known (asked for by whoever keeps the detail) unless `named`:
// then "Name {account}".
inline CachedMatchDetail detail_of(uint64_t match_id, const std::vector<MetaPlayer>& players,
                                   uint32_t duration_s = 754, uint8_t winning_team = 0, bool named = false) {
  CachedMatchDetail d;
  d.match_id = match_id;
  d.duration_s = duration_s;
  d.winning_team = winning_team;
  for (const MetaPlayer& p : players) {
    CachedMatchPlayer c;
    c.account_id = p.account_id;
    if (named) c.name = "Name " + std::to_string(p.account_id);
    // The payload's team is 32 bits wide, the detail keeps 8; the tests use teams 0 and 1.
    c.team = static_cast<uint8_t>(p.team);
    c.hero_id = p.hero_id;
    d.players.push_back(c);
  }
  return d;
}

// Each World has its own port, data folder and stores, so tests share no cached files or scripted
// answers.
struct World {
  World() {
    auto client = http::HttpClient::build();
    // A constructor can't use the ASSERT macros, so a client that can't be built is reported by
    // throwing, which fails the test.
    if (!client) throw std::runtime_error(client.error());
    // The third endpoint is a bare host and port without a scheme, because a replay host's name is
    // put in front of it: cluster 183 becomes "replay183.localhost:<port>".
    api = std::make_shared<ApiContext>(data() / "cache", std::move(*client), pool,
                                       ApiEndpoints{server.base(), server.base(), domain(), server.base()});
    // Waits between attempts end at once, so retries cost the tests no time.
    api->sleep = [](std::chrono::milliseconds) -> asio::awaitable<void> { co_return; };
  }
  // Lets go of the context before any member is destroyed, while the pool, the folder and the
  // server it was built on still exist.
  ~World() { api.reset(); }

  std::filesystem::path data() const { return tmp.path(); }
  std::string domain() const { return "localhost:" + std::to_string(server.port()); }
  // Has to be the very name the cache uses: tests both plant a detail here and look here for one
  // that was kept.
  std::filesystem::path detail_file(uint64_t match_id) const {
    return data() / "cache" / "matches" / ("detail_v2_" + std::to_string(match_id) + ".json");
  }
  std::filesystem::path steam() const { return data() / "steam"; }

  template <class T>
  static T run(asio::awaitable<T> task) {
    std::optional<T> out;
    BackendRuntime::block_on([](asio::awaitable<T> t, std::optional<T>& o) -> asio::awaitable<void> {
      o.emplace(co_await std::move(t));
    }(std::move(task), out));
    return std::move(*out);
  }

  // Declared first and so destroyed last; its address and port are needed when the constructor's
  // body builds `api`.
  testkit::LoopbackServer server;
  std::shared_ptr<BlockingPool> pool = std::make_shared<BlockingPool>();
  testkit::TempDir tmp{"vv-sources-"};
  std::shared_ptr<ApiContext> api;
  std::shared_ptr<LocalMatchList> local = std::make_shared<LocalMatchList>();
};

}  // namespace vv::sourcetest
