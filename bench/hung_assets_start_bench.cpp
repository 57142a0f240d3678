// A fresh start of the backend service (its real tasks, request layer and loop) with the assets
// service hung: a loopback host that accepts every request and never answers, while the
// community API, on another loopback server, answers at once. Timed from the service's start to
// the first profile that carries the match history, which is when the window shows it; the
// target is under 10 s. Each run starts on an empty data folder with the account chosen.
//
//   bench_hung_assets_start [benchmark flags]
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "src/backend/backend_thread.h"
#include "src/backend/default_services.h"
#include "tests/support/files.h"
#include "tests/support/loopback_http/loopback_server.h"

namespace {

using namespace std::chrono_literals;
constexpr uint32_t kAccount = 123456789;

// Forty finished matches of the account, newest first.
std::string history_body() {
  std::string out = "[";
  for (uint32_t i = 0; i < 40; ++i) {
    out += fmt::format(
        R"({}{{"account_id":{},"match_id":{},"hero_id":{},"start_time":{},"match_result":{},"player_team":1,)"
        R"("player_kills":{},"player_deaths":{},"player_assists":{},"net_worth":20000,"match_duration_s":1800}})",
        i ? "," : "", kAccount, 58740000 - i, 1 + i % 20, 1'780'000'000 - i * 4000, i % 2, i % 9, i % 7, i % 11);
  }
  return out + "]";
}

struct Services {
  vv::testkit::LoopbackServer community;
  vv::testkit::LoopbackServer assets;
  Services() {
    community.script(fmt::format("/v1/players/{}/match-history", kAccount), {{200, history_body()}});
    community.script("/v1/players/steam",
                     {{200, fmt::format(R"([{{"account_id":{},"personaname":"Bench"}}])", kAccount)}});
    community.script("/v1/players/mmr", {{200, "[]"}});
    community.script("/v1/players/hero-stats", {{200, "[]"}});
    community.script("/v1/matches/metadata", {{404, R"({"error":"No matches found"})"}});
    vv::testkit::ScriptedAnswer held;
    held.held = true;
    for (const char* path : {"/v2/heroes", "/v2/ranks", "/v2/items", "/v2/build-tags"}) assets.script(path, {held});
    const std::string dead = "http://127.0.0.1:" + std::to_string(vv::testkit::LoopbackServer::closed_port());
    ::setenv("VELTRANE_QA_API_BASE", community.base().c_str(), 1);
    ::setenv("VELTRANE_QA_ASSETS_API_BASE", assets.base().c_str(), 1);
    for (const char* name : {"VELTRANE_QA_ASSET_BASE", "VELTRANE_QA_STEAM_COMMUNITY_BASE", "VELTRANE_QA_STEAM_API_BASE",
                             "VELTRANE_QA_UPDATE_BASE"})
      ::setenv(name, dead.c_str(), 1);
    ::setenv("VELTRANE_QA_REPLAY_DOMAIN", "127.0.0.1:1", 1);
  }
};

void BM_fresh_start_with_the_assets_service_hung(benchmark::State& state) {
  double worst = 0;
  for (auto _ : state) {
    Services services;  // a held answer stays held until this run releases it
    vv::testkit::TempDir data("vv-bench-start-");
    vv::BackendChannels ch = vv::create_backend_channels();
    vv::fill_backend_inputs(ch.inputs, vv::BackendStartArgs{nullptr, data.path(), {}, {}, data.path() / "console.log",
                                                            vv::BackendAccount{kAccount, "Bench"}});
    const auto t0 = std::chrono::steady_clock::now();
    std::thread backend([inputs = std::move(ch.inputs)]() mutable { vv::run_backend_thread(std::move(inputs)); });
    std::optional<std::chrono::steady_clock::time_point> shown;
    while (!shown && std::chrono::steady_clock::now() - t0 < 120s) {
      while (auto e = ch.link.event_receiver.try_recv())
        if (auto* p = e->get_if<vv::backend_events::PlayerProfiles>(); p && !p->profile.all_matches.empty())
          shown = std::chrono::steady_clock::now();
      if (!shown) std::this_thread::sleep_for(1ms);
    }
    // The assets service never answered meanwhile.
    const size_t list_answers = services.assets.requests().size();
    ch.link.command_sender = vv::Sender<vv::BackendCommand>();
    services.assets.release_held();
    backend.join();
    if (!shown) return state.SkipWithError("the history never came");
    if (list_answers == 0) return state.SkipWithError("the asset lists were not asked");
    const double s = std::chrono::duration<double>(*shown - t0).count();
    worst = std::max(worst, s);
    state.SetIterationTime(s);
  }
  state.counters["worst_s"] = worst;
  state.counters["target_s"] = 10;
}
BENCHMARK(BM_fresh_start_with_the_assets_service_hung)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
