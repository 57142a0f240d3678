// Serves the fake community API on 127.0.0.1 until it is killed, printing every request.
#include <fmt/format.h>

#include <csignal>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "tests/support/fake_api/fake_community_api.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  uint32_t account = 123456789;
  size_t matches = 45;
  bool exhaust_history = false;
  bool avatars_here = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--port" && has_value) port = std::atoi(argv[++i]);
    else if (a == "--account" && has_value) account = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    else if (a == "--matches" && has_value) matches = std::strtoul(argv[++i], nullptr, 10);
    else if (a == "--exhaust-history") exhaust_history = true;
    else if (a == "--avatars-here") avatars_here = true;
    else {
      fmt::print(stderr, "usage: {} [--port N] [--account ID] [--matches N] [--exhaust-history] [--avatars-here]\n",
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
  if (avatars_here) api.serve_avatars();
  fmt::print("{}\n", api.base());
  std::fflush(stdout);
  std::signal(SIGTERM, [](int) { g_stop = 1; });
  std::signal(SIGINT, [](int) { g_stop = 1; });
  size_t shown = 0;
  while (!g_stop) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto log = api.requests();
    for (; shown < log.size(); ++shown) fmt::print("{}\n", log[shown]);
    std::fflush(stdout);
  }
  return 0;
}
