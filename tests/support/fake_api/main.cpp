// Serves the fake community API on 127.0.0.1 until it is killed, printing every request.
#include <fmt/format.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <cstdlib>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/fake_api/fake_community_api.h"

namespace {

// Written by the signal handlers and polled by the loop in main. A handler may portably write only
// a few kinds of object, and this type is one of them.
volatile std::sig_atomic_t g_stop = 0;

}  // namespace

// Options are gathered first and applied once the server exists, so their order on the command
// line does not matter. Ends with 2 for bad usage, 1 when the port cannot be opened and 0 after
// SIGTERM or SIGINT.
int main(int argc, char** argv) {
  int port = 0;
  uint32_t account = 123456789;
  size_t matches = 45;
  bool exhaust_history = false;
  bool avatars_here = false;
  std::string demo_file;
  std::vector<std::pair<std::string, size_t>> spend;
  long advance_s = 0;
  long store_after_s = -1;  // the API stores the newest matches this many seconds after the start
  bool empty_history = false;  // both history forms answer 200 [] for the account
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    // An option that needs a value but stands last matches none of its branches and ends in the
    // usage message.
    const bool has_value = i + 1 < argc;
    if (a == "--port" && has_value) port = std::atoi(argv[++i]);
    else if (a == "--account" && has_value) account = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    else if (a == "--matches" && has_value) matches = std::strtoul(argv[++i], nullptr, 10);
    else if (a == "--exhaust-history") exhaust_history = true;
    else if (a == "--avatars-here") avatars_here = true;
    else if (a == "--demo" && has_value) demo_file = argv[++i];  // a .dem.bz2 for the newest match
    else if (a == "--spend" && has_value) {
      const std::string_view v = argv[++i];  // KEY=N, e.g. salts=3
      // "salts=3" becomes ("salts", 3), and "salts" without "=" becomes ("salts", 1). Reading the
      // number through v.data() works because the view runs to the end of a null-terminated
      // argument.
      const size_t eq = v.find('=');
      spend.emplace_back(std::string(v.substr(0, eq)), eq == v.npos ? 1 : std::strtoul(v.data() + eq + 1, nullptr, 10));
    } else if (a == "--advance" && has_value) advance_s = std::atol(argv[++i]);
    else if (a == "--store-after" && has_value) store_after_s = std::atol(argv[++i]);
    else if (a == "--empty-history") empty_history = true;
    else {
      fmt::print(stderr, "usage: {} [--port N] [--account ID] [--matches N] [--exhaust-history] [--avatars-here] "
                 "[--spend LIMIT=N]... [--advance SECONDS] [--store-after SECONDS] [--empty-history] [--demo FILE]\n",
                 argv[0]);
      return 2;
    }
  }
  vv::testkit::FakeCommunityApi api(vv::testkit::demo_world(account, matches), port);
  if (api.port() == 0) {
    fmt::print(stderr, "could not listen on 127.0.0.1:{}\n", port);
    return 1;
  }
  // As if this address had already spent its plain and refetch history requests this hour.
  if (exhaust_history) {
    api.spend(vv::testkit::FakeCommunityApi::kMatchHistory.key, 3);
    api.spend(vv::testkit::FakeCommunityApi::kMatchHistoryRefetch.key, 1);
  }
  for (const auto& [key, n] : spend) api.spend(key, n);
  // Requests spent above count from now; moving the clock on shortens their wait.
  if (advance_s > 0) api.advance(std::chrono::seconds(advance_s));
  if (avatars_here) api.serve_avatars();
  if (empty_history)
    api.change([account](vv::testkit::FakeWorld& w) {
      // Both settings are needed: the account entry empties the live answer, and the flag extends
      // that to only_stored_history.
      w.empty_histories.insert(account);
      w.empty_stored_histories = true;
    });
  if (!demo_file.empty()) {
    std::ifstream in(demo_file, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration. A file that
    // cannot be opened gives an empty body, which shows as 0 bytes on standard error.
    std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Building the world again from the same arguments is how the match id is found; this relies
    // on demo_world giving the same ids each time and listing the newest match first.
    const uint64_t newest = vv::testkit::demo_world(account, matches).matches.front().match_id;
    fmt::print(stderr, "demo of match {}: {} bytes\n", newest, body.size());
    api.serve_demo(newest, std::move(body));
  }
  // The address is the first line on standard output and is flushed at once, so a program reading
  // through a pipe gets it before any request.
  fmt::print("{}\n", api.base());
  std::fflush(stdout);
  std::signal(SIGTERM, [](int) { g_stop = 1; });
  std::signal(SIGINT, [](int) { g_stop = 1; });
  size_t shown = 0;
  const auto started = std::chrono::steady_clock::now();
  // The flag is looked at once per round, so a stop signal takes effect after about 100 ms at
  // most, plus the work of that round.
  while (!g_stop) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Happens once: setting the delay back to -1 disarms it. A delay of 0 fires in the first
    // round.
    if (store_after_s >= 0 && std::chrono::steady_clock::now() - started >= std::chrono::seconds(store_after_s)) {
      api.change([](vv::testkit::FakeWorld& w) {
        for (auto& m : w.matches) m.stored = true;
      });
      store_after_s = -1;
      fmt::print("the newest matches are stored now\n");
    }
    const auto log = api.requests();
    // shown counts the lines already printed, so each round prints only what was added to the log
    // since the last one.
    for (; shown < log.size(); ++shown) fmt::print("{}\n", log[shown]);
    std::fflush(stdout);
  }
  return 0;
}
