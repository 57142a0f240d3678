/*
 * Turns the argument list into one action or an error text, and supplies the help and version
 * texts. Parsing first looks for help and version, then collects at most one action and one list
 * of times, and only then checks that the two fit together, so their order on the command line
 * does not matter.
 */
#include "src/main/cli.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "src/core/text.h"
#include "src/core/version.h"

namespace vv {
namespace {

constexpr std::string_view kDumpReplay = "--dump-replay-state";
constexpr std::string_view kDumpHideout = "--dump-hideout-check";
constexpr std::string_view kTimes = "--times";
constexpr std::string_view kHelpHint = "Run veltrane-vada --help to see the options.";

// Splits at commas and trims each piece, keeping order and duplicates; one bad piece refuses the
// whole list. "120, 600" gives 120 and 600, while "120," fails because the piece after the last
// comma is empty.
Result<std::vector<float>> parse_times_value(const std::string& value) {
  if (is_blank(value)) return fail("--times requires at least one timestamp");
  std::vector<float> times;
  size_t start = 0;
  while (true) {
    size_t comma = value.find(',', start);
    std::string_view piece = std::string_view(value).substr(
        start, comma == std::string::npos ? std::string::npos : comma - start);
    std::string_view trimmed = trim_white_space(piece);
    if (trimmed.empty()) return fail(fmt::format("Empty timestamp in --times: '{}'", value));
    std::optional<float> v = parse_f32(trimmed);
    if (!v) return fail(fmt::format("Invalid timestamp '{}' in --times", trimmed));
    // NaN compares false with everything, so the range test alone would let it through.
    if (!std::isfinite(*v) || *v < 0.0f)
      return fail(fmt::format("Timestamp '{}' in --times must be finite and >= 0", trimmed));
    times.push_back(*v);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return times;
}

}  // namespace

std::string cli_help_text() {
  return "Usage: veltrane-vada [OPTION]...\n"
         "Without an option the window opens.\n"
         "\n"
         "  --dump-replay-state <path_to_dem> [--times T1,T2,...]\n"
         "                         print the replay's state at the given match times in seconds\n"
         "                         (120,600,1200,1800 unless --times says otherwise) as JSON\n"
         "  --dump-hideout-check   check the hideout scene's files and print what was found\n"
         "  -h, --help             print these options\n"
         "  --version              print the version\n";
}

std::string cli_version_text() { return fmt::format("veltrane-vada {}\n", kAppVersion); }

Result<CliAction> parse_cli_arguments(const std::vector<std::string>& args) {
  // Scanned before the loop, so help wins even beside faulty arguments or in a value's place, as
  // in "--times --help".
  if (std::ranges::any_of(args, [](const std::string& a) { return a == "-h" || a == "--help"; }))
    return CliAction{HelpAction{}};
  if (std::ranges::find(args, "--version") != args.end()) return CliAction{VersionAction{}};
  std::optional<CliAction> action;
  std::optional<std::vector<float>> times;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == kDumpReplay) {
      if (action) return fail(fmt::format("Unexpected duplicate CLI action: {}", a));
      // A following argument that starts with "--" counts as a missing path, so a file named that
      // way has to be given as "./--name".
      if (i + 1 >= args.size() || is_blank(args[i + 1]) || args[i + 1].starts_with("--"))
        return fail("Missing <path_to_dem> after --dump-replay-state");
      action = DumpReplayStateAction{args[i + 1], {}};
      ++i;
    } else if (a == kDumpHideout) {
      if (action) return fail(fmt::format("Unexpected duplicate CLI action: {}", a));
      action = DumpHideoutCheckAction{};
    } else if (a == kTimes) {
      if (times) return fail("Duplicate --times flag");
      // Only presence is checked here: in "--times --dump-hideout-check" the second word is read
      // as the value and fails as an invalid timestamp.
      if (i + 1 >= args.size()) return fail("Missing comma-separated timestamps after --times");
      auto parsed = parse_times_value(args[i + 1]);
      if (!parsed) return std::unexpected(parsed.error());
      times = std::move(*parsed);
      ++i;
    } else {
      return fail(fmt::format("Unknown CLI argument: {}\n{}", a, kHelpHint));
    }
  }
  if (!action) {
    if (times) return fail("--times requires --dump-replay-state <path_to_dem>");
    return CliAction{WindowAction{}};
  }
  if (std::holds_alternative<DumpHideoutCheckAction>(*action)) {
    if (times) return fail("--times cannot be used with --dump-hideout-check");
    return *action;
  }
  // The loop stores only the two dump actions, so the replay one is left here. Another kind would
  // need its own branch above, or std::get throws.
  auto& dump = std::get<DumpReplayStateAction>(*action);
  dump.times = times ? std::move(*times) : kDefaultDumpTimes;
  return *action;
}

}  // namespace vv
