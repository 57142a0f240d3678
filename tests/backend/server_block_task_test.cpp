/*
 * Tests the server block runs and the relay list fetch on real backend handlers, with a fake
 * firewall and a loopback HTTP server. A command or fetch enters through Kit, works on the shared
 * relay list and block control, and changes the rules in the fake firewall; its result comes back
 * as an event on the channel. HoldingFirewall can stop a run inside its query, which lets a test
 * line up more commands behind it. Silent runs need an earlier command, so the fetch tests send
 * one and take its status off the channel first.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "src/backend/backend_service.h"
#include "src/backend/server_block.h"
#include "src/platform/firewall/fake_firewall.h"
#include "src/server_blocker/sdr_pops.h"
#include "tests/support/loopback_http/loopback_server.h"
#include "tests/backend/service_kit.h"
#include "tests/support/records_test_util.h"

namespace vv {
namespace {

using namespace std::chrono_literals;
using platform::FirewallDirection;

// FakeFirewall whose queries wait while held, and which tells when one waits.
class HoldingFirewall final : public platform::FirewallBackend {
 public:
  // Holds the rules and counts the operations. Tests read it directly, which works even while
  // queries are held.
  platform::FakeFirewall inner;
  // Has to be called before the command whose run should stop, as a query already past the wait is
  // not caught.
  void hold() {
    std::lock_guard lock(m_);
    held_ = true;
  }
  void release() {
    {
      std::lock_guard lock(m_);
      held_ = false;
    }
    // Notified after the lock is given up, so a woken query can take the mutex at once.
    cv_.notify_all();
  }
  // Gives up after 5 s and returns false, so a run that never reaches the firewall fails the test
  // instead of hanging it.
  bool wait_until_waiting() {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, 5s, [&] { return waiting_ > 0; });
  }
  // Read without the lock, so set it before the command that starts a run.
  bool throw_on_query = false;
  platform::FirewallRuleState query() override {
    if (throw_on_query) throw std::runtime_error("boom");
    std::unique_lock lock(m_);
    // Counted before waiting, so wait_until_waiting sees this query. When nothing is held, the
    // wait returns without giving up the lock and the count is back down before another thread can
    // look.
    ++waiting_;
    // One condition variable serves both the test and the held queries, hence notify_all: waking a
    // single thread could pick the wrong one.
    cv_.notify_all();
    cv_.wait(lock, [&] { return !held_; });
    --waiting_;
    // The inner query runs outside the lock, so hold() and release() are not blocked by it.
    lock.unlock();
    return inner.query();
  }
  Result<platform::FirewallRun> delete_rule(FirewallDirection d) override { return inner.delete_rule(d); }
  Result<platform::FirewallRun> add_rule(FirewallDirection d, std::span<const platform::Ipv4Text> ips, uint16_t lo,
                                         uint16_t hi) override {
    return inner.add_rule(d, ips, lo, hi);
  }
  bool refused_for_rights(const platform::FirewallRun& r) const override { return inner.refused_for_rights(r); }
  std::string failure_output(const platform::FirewallRun& r) const override { return inner.failure_output(r); }
  Result<int> elevated_apply(std::span<const platform::Ipv4Text> ips, uint16_t lo, uint16_t hi) override {
    return inner.elevated_apply(ips, lo, hi);
  }
  const platform::FirewallWording& wording() const override { return inner.wording(); }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool held_ = false;
  int waiting_ = 0;
};

// The backend's shared state and handlers around one firewall, without the loop.
struct Kit {
  BackendChannels ch = create_backend_channels();
  BackendRuntime rt;
  BackendServices svc = test::offline_backend_services();
  ManualServiceClock clock;
  std::shared_ptr<HoldingFirewall> firewall = std::make_shared<HoldingFirewall>();
  std::optional<ServiceContext> ctx;
  // Local minute of the day that the schedule sees; 600 is 10:00. Tests change it only after the
  // previous run has finished.
  uint16_t minute = 600;

  Kit() {
    fill_backend_inputs(ch.inputs, BackendStartArgs{std::make_shared<platform::FakeGuiContext>(), {}, {}, {}, {}, {}});
    ctx.emplace(ServiceContext{ch.inputs, rt, svc, clock, {}, {}});
    // The built-in list and its label replace whatever the start filled in, so expected addresses
    // don't depend on a cache on the machine.
    ctx->shared.sdr_pops = std::make_shared<Guarded<std::vector<SdrPopInfo>>>(builtin_sdr_pops());
    ctx->shared.sdr_pops_source = std::make_shared<Guarded<std::string>>("Built-in Fallback");
    auto control = std::make_shared<ServerBlockControl>();
    // Shared with the control, so a test can hold, break or inspect the same firewall the runs
    // use.
    control->firewall = firewall;
    // Captures this, so a Kit must stay where it was built.
    control->local_minute = [this] { return minute; };
    ctx->shared.server_block_control = control;
  }
  // Runs before any member is destroyed, while the firewall and channels the jobs use still exist.
  ~Kit() { rt.shutdown(); }

  // Returns once the command is dispatched, not once its run is done; the run's end is seen
  // through next().
  void command(BackendCommand c) { BackendRuntime::block_on(dispatch_command(*ctx, std::move(c))); }
  // Unlike command(), blocks until the run itself returns.
  void silent_run() { BackendRuntime::block_on(silent_server_block_run(server_block_task_args(*ctx, false, true))); }

  // Gives nullopt both on a timeout and when the next event is of another kind; that event is
  // taken off the channel all the same.
  std::optional<ServerBlockStatus> next(std::chrono::milliseconds wait = 5s) {
    auto e = ch.link.event_receiver.recv_until(std::chrono::steady_clock::now() + wait);
    if (!e) return std::nullopt;
    auto* s = std::get_if<backend_events::ServerBlockStatus>(&e->value);
    if (!s) return std::nullopt;
    return s->status;
  }
  std::optional<BackendEvent> next_event(std::chrono::milliseconds wait = 5s) {
    auto e = ch.link.event_receiver.recv_until(std::chrono::steady_clock::now() + wait);
    if (!e) return std::nullopt;
    return std::move(*e);
  }
  // Returns when the whole fetch task is done. The 1 s default timeout is shorter than the 1.5 s
  // delays the failure test uses.
  void fetch(const std::filesystem::path& data_dir, const std::string& base, std::chrono::milliseconds timeout = 1s) {
    BackendRuntime::block_on(fetch_sdr_config_task(
        SdrFetchArgs{server_block_task_args(*ctx, false, true), data_dir, sdr_config_url(base), timeout}));
  }
};

ServerBlockerSettings blocking(std::vector<std::string> codes, bool schedule = false) {
  ServerBlockerSettings s;
  s.enabled = true;
  s.blocked_pops = std::move(codes);
  s.schedule_enabled = schedule;
  return s;
}

TEST(ServerBlockTask, CommandsRunsAndTheirStatuses) {
  Kit k;
  k.command(commands::SetServerBlock{blocking({"gum"}), false});
  auto s = k.next();
  ASSERT_TRUE(s);
  EXPECT_EQ(*s, (ServerBlockStatus{{"198.51.100.1", "198.51.100.2"}, "Built-in Fallback",
                                   "Blocked 2 relay IP(s) in Windows Firewall.", true, true, false, 1}));
  EXPECT_EQ(k.firewall->inner.rule(FirewallDirection::In),
            (platform::FakeFirewall::Rule{{"198.51.100.1", "198.51.100.2"}, 27015, 27060}));

  // The start-up form: unchanged, not interactive, not silent: the state without a message.
  k.command(commands::SetServerBlock{blocking({"gum"}), false});
  s = k.next();
  ASSERT_TRUE(s);
  EXPECT_EQ(*s, (ServerBlockStatus{{"198.51.100.1", "198.51.100.2"}, "Built-in Fallback", std::nullopt, true, true,
                                   false, 2}));

  // Same settings as before, but interactive: that alone turns the silent "unchanged" into a
  // sentence for the user.
  k.command(commands::SetServerBlock{blocking({"gum"}), true});
  EXPECT_EQ(k.next()->message, "Firewall block active (2 relay IPs).");

  // A silent run that finds nothing to change sends nothing.
  k.silent_run();
  EXPECT_FALSE(k.next(200ms));

  // Outside the window the block is not due and the rules go.
  k.minute = 700;
  k.command(commands::SetServerBlock{[] {
                                       auto b = blocking({"gum"}, true);
                                       b.start_minute_local = 540;
                                       b.end_minute_local = 600;
                                       return b;
                                     }(),
                                     false});
  s = k.next();
  ASSERT_TRUE(s);
  EXPECT_EQ(*s, (ServerBlockStatus{{}, "Built-in Fallback", "Removed Veltrane server block rules from Windows Firewall.",
                                   false, false, false, 1}));

  // Clear All Rules carries the codes with blocking off; interactive, so an unchanged state is
  // still reported in words. Its settings are what the schedule's runs apply from now on.
  ServerBlockerSettings off = blocking({"gum"});
  off.enabled = false;
  k.command(commands::DisableServerBlock{off});
  EXPECT_EQ(k.next()->message, "No server block rules active.");
  EXPECT_EQ(k.ctx->shared.server_block_control->last_request.copy(), off);
  k.minute = 600;
  // These settings have no schedule, so the clock can't be what keeps the rules away: the silent
  // run stays quiet because blocking is off.
  k.silent_run();
  EXPECT_FALSE(k.next(200ms)) << "still off";
  EXPECT_FALSE(k.firewall->inner.rule(FirewallDirection::Out));
}

TEST(ServerBlockTask, NothingSilentBeforeTheFirstCommand) {
  Kit k;
  // Planted straight into the inner firewall, so no command has been given yet. The operation
  // count is taken afterwards and leaves this step out.
  ASSERT_TRUE(
      k.firewall->inner.add_rule(FirewallDirection::Out, std::vector{*platform::parse_strict_ipv4("192.0.2.1")}, 1, 2));
  const size_t before = k.firewall->inner.operations();
  k.silent_run();  // the backend's default settings would remove the rule
  EXPECT_FALSE(k.next(200ms));
  EXPECT_EQ(k.firewall->inner.operations(), before);
  EXPECT_TRUE(k.firewall->inner.rule(FirewallDirection::Out));
}

// Each waiting run applies the settings of its own command, not the newest.
TEST(ServerBlockTask, RunsTakeTurnsInCommandOrderAndSilentRunsAreDroppedMeanwhile) {
  Kit k;
  // Held before the first command, so its run is sure to stop in query().
  k.firewall->hold();
  k.command(commands::SetServerBlock{blocking({"gum"}), true});
  // The first run must be inside the firewall before the others are sent; otherwise nothing would
  // prove that they queue behind it.
  ASSERT_TRUE(k.firewall->wait_until_waiting());
  k.command(commands::SetServerBlock{blocking({"syd"}), true});
  // Goes back to the first choice. If waiting runs used the newest settings, the second status
  // would show these addresses instead of those of "syd".
  k.command(commands::SetServerBlock{blocking({"gum"}), true});
  // Returns although the firewall is still held, which shows that a silent run is dropped rather
  // than queued.
  k.silent_run();  // a tick while the first run waits
  // Gives a run that wrongly started early time to reach the firewall.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(k.firewall->inner.operations(), 0u) << "the second run has not started";
  k.firewall->release();
  auto first = k.next();
  auto second = k.next();
  auto third = k.next();
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(first->remote_ips, (std::vector<std::string>{"198.51.100.1", "198.51.100.2"}));
  EXPECT_EQ(second->remote_ips, (std::vector<std::string>{"203.0.113.1", "203.0.113.2"}));
  EXPECT_EQ(second->message, "Blocked 2 relay IP(s) in Windows Firewall.");
  EXPECT_EQ(third->remote_ips, (std::vector<std::string>{"198.51.100.1", "198.51.100.2"}));
  EXPECT_FALSE(k.next(200ms)) << "the tick sent nothing";
  // Every turn has been given back, so a later run would not wait forever.
  EXPECT_EQ(k.ctx->shared.server_block_control->gate.outstanding(), 0u);
}

// An exception thrown in a firewall job must not end in silence: its text reaches the window in a
// status without addresses.
TEST(ServerBlockTask, AJobThatFailsAbnormallyIsReported) {
  Kit k;
  k.firewall->throw_on_query = true;
  k.command(commands::SetServerBlock{blocking({"gum"}), true});
  auto s = k.next();
  ASSERT_TRUE(s);
  EXPECT_EQ(*s, (ServerBlockStatus{{}, "Built-in Fallback", "Firewall task failed: task panicked: boom", false, true,
                                   false, 0}));
}

// Untidy on purpose. " SGP " has to become "sgp" and its description lose its spaces. The port
// ranges are reversed (27060 to 27015) and start at 0 (0 to 5); together they give 1 to 27060,
// with 0 raised to 1. "hkg" has neither description nor ports, so its name becomes "HKG" and its
// range stays empty.
constexpr const char* kAnswer =
    R"({"revision":7,"pops":{" SGP ":{"desc":" Singapore ","relays":[{"ipv4":"192.0.2.9","port_range":[27060,27015]},)"
    R"({"ipv4":"192.0.2.10","port_range":[0,5]}]},"hkg":{"relays":[{"ipv4":"198.51.100.7"}]}}})";
// The query is part of the scripted route and of the recorded request, so it has to match exactly.
const std::string kPath = "/ISteamApps/GetSDRConfig/v1?appid=1422450";

TEST(SdrFetch, AnswerBecomesTheListTheCacheAndTheRules) {
  Kit k;
  testkit::TempDir data;
  testkit::LoopbackServer server;
  server.script(kPath, {{200, kAnswer}});
  k.command(commands::SetServerBlock{blocking({"sgp"}), false});
  ASSERT_TRUE(k.next());
  k.fetch(data.path(), server.base());
  EXPECT_EQ(server.requests(), (std::vector<std::string>{kPath}));
  // The list is told before the run that applies it.
  auto e = k.next_event();
  ASSERT_TRUE(e);
  auto* pops = std::get_if<backend_events::SdrPops>(&e->value);
  ASSERT_TRUE(pops);
  const std::vector<SdrPopInfo> want{{"hkg", "HKG", {"198.51.100.7"}, {}},
                                     {"sgp", "Singapore", {"192.0.2.10", "192.0.2.9"}, std::array<uint16_t, 2>{1, 27060}}};
  EXPECT_EQ(pops->pops, want);
  EXPECT_EQ(pops->source, "Steam SDR API (Vada)");
  // The saved copy holds the same relays, but is labelled as cached when loaded.
  EXPECT_EQ(load_sdr_pops(data.path()), (SdrPopList{want, "Cached SDR Config"}));
  auto applied = k.next();
  ASSERT_TRUE(applied);
  EXPECT_EQ(applied->remote_ips, (std::vector<std::string>{"192.0.2.10", "192.0.2.9"}));
  EXPECT_EQ(applied->source_label, "Steam SDR API (Vada)");
  // The range merged from the answer reaches the rule itself, not only the list.
  EXPECT_EQ(k.firewall->inner.rule(FirewallDirection::Out)->low, 1);
}

TEST(SdrFetch, AnUnwritableCacheStillGivesTheListAndTheApply) {
  Kit k;
  testkit::TempDir data;
  // A plain file where the cache folder belongs makes the save fail, while the download itself
  // succeeds.
  testkit::write_file(data.path() / "cache", "a file, not a folder");
  testkit::LoopbackServer server;
  server.script(kPath, {{200, kAnswer}});
  k.command(commands::SetServerBlock{blocking({"hkg"}), false});
  ASSERT_TRUE(k.next());
  k.fetch(data.path(), server.base());
  auto e = k.next_event();
  ASSERT_TRUE(e && std::holds_alternative<backend_events::SdrPops>(e->value));
  auto applied = k.next();
  ASSERT_TRUE(applied);
  EXPECT_EQ(applied->remote_ips, (std::vector<std::string>{"198.51.100.7"}));
}

TEST(SdrFetch, FailuresCarryTheTextTheLabelAndTheRuleState) {
  testkit::LoopbackServer server;
  // A body that stalls after the head.
  httplib::Server stalling;
  stalling.Get(R"(/.*)", [](const httplib::Request&, httplib::Response& res) {
    // The library calls the provider again with a growing offset. The first call sends the 8 bytes
    // of an opened JSON object; the second sleeps past the 1 s timeout, so the head arrives in
    // time and the body does not.
    res.set_chunked_content_provider("application/json", [](size_t offset, httplib::DataSink& sink) {
      if (offset == 0) {
        sink.write("{\"pops\":", 8);
        return true;
      }
      std::this_thread::sleep_for(1500ms);
      sink.done();
      return true;
    });
  });
  // Bound before the thread starts, so the port is known here and the loop below only waits for
  // the server to listen.
  const int stalling_port = stalling.bind_to_any_port("127.0.0.1");
  std::thread stalling_thread([&] { stalling.listen_after_bind(); });
  while (!stalling.is_running()) std::this_thread::sleep_for(1ms);

  struct Case {
    const char* name;
    std::vector<testkit::ScriptedAnswer> answers;
    // Prefixes ending in ": " are followed by an error text that is not fixed here, so just the
    // start is compared and some text after it is required.
    std::string prefix;
    bool stalled = false;
  } cases[] = {
      {"503", {{503, "busy"}}, "Steam SDR API returned HTTP 503 Service Unavailable"},
      {"unknown status", {{599, ""}}, "Steam SDR API returned HTTP 599 <unknown status code>"},
      {"head too late", {{200, kAnswer, {}, 1500ms}}, "Steam SDR fetch failed: "},
      {"body stalled", {}, "Failed reading Steam SDR response: ", true},
      {"not JSON", {{200, "<html>"}}, "Invalid SDR JSON: "},
      {"pops an array", {{200, R"({"pops":[]})"}}, "Missing `pops` map in Steam SDR config"},
      {"pops empty", {{200, R"({"pops":{}})"}}, "Steam SDR config returned 0 POP relay clusters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh Kit and data folder for each case, so no rules, list or cache file carry over; the
    // loopback server is shared and scripted anew.
    Kit k;
    testkit::TempDir data;
    // Differs from the built-in label, so the check below shows that a failure reports the current
    // source.
    k.ctx->shared.sdr_pops_source->with_lock([](std::string& s) { s = "Cached SDR Config"; });
    k.command(commands::SetServerBlock{blocking({"gum"}), false});
    ASSERT_TRUE(k.next());
    server.script(kPath, c.answers);
    // The stalled case goes to the second server; its empty list of answers is never asked for.
    k.fetch(data.path(), c.stalled ? fmt::format("http://127.0.0.1:{}", stalling_port) : server.base());
    auto s = k.next();
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->message && s->message->starts_with(c.prefix)) << s->message.value_or("none");
    if (c.prefix.ends_with(": ")) {
      EXPECT_GT(s->message->size(), c.prefix.size());
    }
    EXPECT_EQ(s->message_kind, 0);
    EXPECT_EQ(s->source_label, "Cached SDR Config");
    EXPECT_TRUE(s->rules_present);
    EXPECT_EQ(s->remote_ips, (std::vector<std::string>{"198.51.100.1", "198.51.100.2"}));
    EXPECT_FALSE(s->block_due);
    // A failed fetch must not leave a cache file that a later start would load.
    EXPECT_FALSE(std::filesystem::exists(sdr_cache_path(data.path())));
    EXPECT_EQ(k.ctx->shared.sdr_pops->copy().size(), 8u) << "the list stays";
  }
  // listen_after_bind returns only once the server is stopped, so joining first would wait
  // forever.
  stalling.stop();
  stalling_thread.join();
}

}  // namespace
}  // namespace vv
