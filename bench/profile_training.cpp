// The build's training run for the replay parse's profile (cmake/pgo.cmake): writes generated
// demos into FOLDER and parses each as the program does, linked with the profiling copies of
// the parse's libraries, whose counts then land in the build's profile folder.
//
//   vv_profile_training FOLDER
//
// Two minutes each of the entity-heavy scenarios and the short match under the game's own
// serializer layout. Exit 1, naming the demo, when one cannot be written or parsed.
#include <fmt/format.h>

#include <filesystem>
#include <string>
#include <vector>

#include "src/core/atomic_file.h"
#include "src/replays/parser/replay_parser.h"
#include "tests/support/synth_demo/synth_demo.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kSeconds = 120;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fmt::print(stderr, "usage: vv_profile_training FOLDER\n");
    return 2;
  }
  const fs::path dir = argv[1];
  std::error_code ec;
  fs::create_directories(dir, ec);
  std::vector<vv::synth::Scenario> demos;
  demos.push_back(vv::synth::build_stress_scenario(1, kSeconds));
  demos.push_back(vv::synth::build_busy_scenario(1, kSeconds));
  auto micro = vv::synth::build_scenario("micro_match");
  if (!micro) {
    fmt::print(stderr, "vv_profile_training: micro_match: {}\n", micro.error());
    return 1;
  }
  demos.push_back(std::move(*micro));
  for (const vv::synth::Scenario& demo : demos) {
    const fs::path path = dir / (demo.name + ".dem");
    const auto& bytes = demo.bytes;
    if (auto s = vv::write_file_atomic(path, std::span(reinterpret_cast<const std::byte*>(bytes.data()), bytes.size()));
        !s) {
      fmt::print(stderr, "vv_profile_training: cannot write {}: {}\n", path.string(), s.error().text());
      return 1;
    }
    auto timeline = vv::parse_replay(path, dir, std::nullopt, nullptr, vv::ReplayTickHandler{}, nullptr,
                                     vv::ReplayParseOptions{});
    if (!timeline) {
      fmt::print(stderr, "vv_profile_training: {}: {}\n", path.string(), timeline.error().text);
      return 1;
    }
    fs::remove(path, ec);
  }
  return 0;
}
