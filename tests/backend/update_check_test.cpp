/*
 * Runs the update check against local servers and compares the single event it sends for each kind
 * of answer: a release, a malformed feed, an HTTP error, no connection, a late answer and a body
 * over the limit. Most tests go through run_check, which drives the task to its end and then
 * empties the channel. The last test starts from the environment instead, to see which address the
 * configuration accepts and what request goes out.
 */
#include <gtest/gtest.h>

#include <httplib.h>

#include <thread>

#include "src/backend/tools.h"
#include "tests/support/loopback_http/loopback_server.h"

namespace vv {
namespace {

using namespace std::chrono_literals;
using testkit::LoopbackServer;
using testkit::ScriptedAnswer;

// Runs one check task to its end and returns every event it sent.
std::vector<ToolEvent> run_check(const UpdateCheckConfig& config, bool manual,
                                 const std::shared_ptr<platform::FakeGuiContext>& gui) {
  // The sender moves into the task and the receiver stays here. Since block_on returns only when
  // the task is done, try_recv is enough to collect what was sent, without a deadline.
  auto [sender, receiver] = make_channel<ToolEvent>();
  BackendRuntime runtime;
  BackendRuntime::block_on(check_for_update_task(runtime, std::move(sender), gui, manual, config));
  std::vector<ToolEvent> events;
  while (auto e = receiver.try_recv()) events.push_back(std::move(*e));
  return events;
}

// Fields not set here, such as max_body_bytes, keep their defaults.
UpdateCheckConfig config_for(const std::string& base, std::chrono::milliseconds timeout = 3s) {
  UpdateCheckConfig c;
  c.base = base;
  c.timeout = timeout;
  return c;
}

TEST(UpdateCheck, AnswersOfTheFeed) {
  LoopbackServer server;
  // The columns in the expected texts count from 1 to where the parser stopped. In the body
  // without a version that is the closing brace, character 30; in the one with the key twice it is
  // the closing quote of the second "version", character 24, so the error comes before the second
  // value is read.
  struct Case {
    const char* name;
    ScriptedAnswer answer;
    // The alternatives are a release, an error text, or the answer that there is no release; a 404
    // gives the last, while a 500 is an error.
    std::variant<UpdateFeedInfo, std::string, tool_events::NoRelease> outcome;
  } cases[] = {
      {"release", {200, R"({"version":"0.2.0","url":"https://dl.example/0.2.0","notes":"Faster"})"},
       UpdateFeedInfo{"0.2.0", "https://dl.example/0.2.0", "Faster"}},
      {"no notes, extra key", {200, R"({"url":"https://dl.example/x","version":"v0.1.0","channel":[1,{"a":2}]})"},
       UpdateFeedInfo{"v0.1.0", "https://dl.example/x", ""}},
      {"no version", {200, R"({"url":"https://dl.example/x"})"},
       std::string("Invalid update feed JSON: missing field `version` at line 1 column 30")},
      {"key twice", {200, R"({"version":"1","version":"2","url":"u"})"},
       std::string("Invalid update feed JSON: duplicate field `version` at line 1 column 24")},
      {"not json", {200, "<html>"}, std::string("Invalid update feed JSON: expected value at line 1 column 1")},
      {"404", {404, "Not Found"}, tool_events::NoRelease{}},
      {"500", {500, "oops"}, std::string("Update feed returned HTTP 500")},
  };
  auto gui = std::make_shared<platform::FakeGuiContext>();
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.script("/releases/latest.json", {c.answer});
    // The context is shared by all cases, so the repaint is checked as a difference from this
    // count.
    const int repaints = gui->repaint_requests.load();
    const auto events = run_check(config_for(server.base()), true, gui);
    ASSERT_EQ(events.size(), 1u);
    const auto* e = events[0].get_if<tool_events::UpdateCheck>();
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(e->manual);
    EXPECT_EQ(e->outcome, c.outcome);
    EXPECT_EQ(gui->repaint_requests.load(), repaints + 1);
  }
}

TEST(UpdateCheck, UnreachableSlowAndOversizedFeeds) {
  const std::string unreachable = "Could not reach update feed (offline or unreachable).";
  auto gui = std::make_shared<platform::FakeGuiContext>();

  // Nothing listens on a closed port, so the connection fails. This run is not manual, and the
  // event has to carry that flag back.
  auto events = run_check(config_for("http://127.0.0.1:" + std::to_string(LoopbackServer::closed_port())), false, gui);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_FALSE(events[0].get_if<tool_events::UpdateCheck>()->manual);
  // Building an UpdateCheck turns the text into the outcome's variant type, so that the two can be
  // compared directly.
  EXPECT_EQ(events[0].get_if<tool_events::UpdateCheck>()->outcome, (tool_events::UpdateCheck{false, unreachable}.outcome));

  LoopbackServer server;
  // The answer is held for 1500 ms against a timeout of 200 ms. Finishing in under 1400 ms shows
  // that the check gave up by itself, and it reports the same text as for a closed port.
  server.script("/releases/latest.json", {{200, R"({"version":"1.0.0","url":"u"})", {}, 1500ms}});
  const auto start = std::chrono::steady_clock::now();
  events = run_check(config_for(server.base(), 200ms), true, gui);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1400ms);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<std::string>(events[0].get_if<tool_events::UpdateCheck>()->outcome), unreachable);

  UpdateCheckConfig small = config_for(server.base());
  // The body is 1000 spaces and two braces, 1002 bytes against a limit of 64. The outcome is a
  // JSON error, not the text for an unreachable feed.
  small.max_body_bytes = 64;
  server.script("/releases/latest.json", {{200, std::string(1000, ' ') + "{}"}});
  events = run_check(small, true, gui);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(std::get<std::string>(events[0].get_if<tool_events::UpdateCheck>()->outcome)
                  .starts_with("Invalid update feed JSON: "));
}

TEST(UpdateCheck, OneGetOfTheReleasePathWithTheProgramsUserAgent) {
  httplib::Server server;
  std::mutex mutex;
  std::vector<std::string> seen;
  server.Get(R"(/.*)", [&](const httplib::Request& req, httplib::Response& res) {
    // The handler runs on the server's threads, so the list is filled under the lock.
    std::lock_guard lock(mutex);
    seen.push_back(req.method + " " + req.path + " " + req.get_header_value("User-Agent"));
    res.status = 404;
    res.set_header("Connection", "close");  // the server's stop does not wait for the idle connection
  });
  // Binding first makes the port known before the thread starts to listen. The loop after it waits
  // until the server runs, so that the later stop acts on a running server.
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread t([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(1ms);

  platform::FakeEnvironment env;
  // The base ends in a slash, yet the path seen below has just one before "releases".
  env.set("VELTRANE_QA_UPDATE_BASE", "http://127.0.0.1:" + std::to_string(port) + "/");
  const auto events = run_check(default_update_check_config(env), false, std::make_shared<platform::FakeGuiContext>());
  // The stop makes listen_after_bind return and the join waits for that, so seen can then be read
  // without the lock.
  server.stop();
  t.join();
  ASSERT_EQ(events.size(), 1u);
  // Comparing the whole list also proves that just one request was made.
  EXPECT_EQ(seen, std::vector<std::string>{"GET /releases/latest.json veltrane-live/0.1.0"});

  // Plain http elsewhere than 127.0.0.1 is not taken; without a feed of its own the check asks
  // nobody and says so.
  platform::FakeEnvironment other;
  other.set("VELTRANE_QA_UPDATE_BASE", "http://example.org");
  EXPECT_EQ(default_update_check_config(other).base, "");
  // Called directly, without channel or window, since only the outcome matters here.
  const auto outcome = run_update_check(default_update_check_config(other));
  ASSERT_TRUE(std::holds_alternative<std::string>(outcome));
  EXPECT_EQ(std::get<std::string>(outcome), kNoUpdateFeedText);
  EXPECT_EQ(default_update_check_config(other).timeout, 6s);
  EXPECT_EQ(default_update_check_config(other).max_body_bytes, 1024u * 1024u);
}

}  // namespace
}  // namespace vv
