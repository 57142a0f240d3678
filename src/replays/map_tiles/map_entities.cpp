#include "src/replays/map_tiles/map_entities.h"

#include <fmt/format.h>

#include <string>
#include <system_error>
#include <vector>

#include "src/core/atomic_file.h"
#include "src/core/io_error.h"
#include "src/core/keyed_mutex.h"
#include "src/core/text.h"
#include "src/replays/map_tiles/atlas_folder.h"
#include "src/replays/map_tiles/s2v_run.h"
#include "src/replays/map_tiles/vanilla_sandbox.h"
#include "src/replays/vpk_assets/game_build.h"
#include "src/replays/vpk_assets/s2v_version.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

KeyedMutex& extraction_locks() {
  static KeyedMutex locks;
  return locks;
}

std::string status_text(const platform::SpawnResult& run) {
  return run.exit_code ? fmt::format("Some({})", *run.exit_code) : "None";
}

}  // namespace

std::vector<std::string> map_entities_args(const fs::path& vpk, const fs::path& gameinfo, std::string_view entry,
                                           const fs::path& output) {
  return {"-i", vpk.string(), "--game", gameinfo.string(), "-f", std::string(entry), "-d", "-o", output.string()};
}

std::vector<std::string> map_entities_listing_args(const fs::path& vpk, std::string_view entry) {
  return {"-i", vpk.string(), "-l", "-f", std::string(entry)};
}

std::filesystem::path map_entity_lump_path(const std::filesystem::path& data_dir, std::string_view map) {
  return data_dir / "studio" / "maps" / std::filesystem::path(map) / "vents" / "default_ents.vents.txt";
}

Result<std::optional<fs::path>> extract_map_entities(std::string_view map, const fs::path& data_dir,
                                                     const fs::path& game_dir, const fs::path& s2v_cli) {
  if (map.empty()) return std::optional<fs::path>();
  if (!is_valid_map_name(map)) return fail(invalid_map_name_text(map));
  auto maps_dir = ensure_vanilla_game_dir(data_dir, game_dir);
  if (!maps_dir) return fail(std::move(maps_dir.error().detail));
  const fs::path vpk = *maps_dir / fmt::format("{}.vpk", map);
  if (!path_present(vpk)) return std::optional<fs::path>();

  const fs::path text_file = map_entity_lump_path(data_dir, map);
  const fs::path vents = text_file.parent_path();
  const fs::path done_marker = vents / ".vents_v2_ok";
  const fs::path none_marker = vents / ".vents_none_v2";
  // The bakes and the stages ask at once; one asks the tool, the others then find its text.
  auto held = extraction_locks().lock(text_file.string());
  // A marker counts for the game build it names; one of another build only while no tool can
  // make the text again.
  const GameBuild build = game_map_build(game_dir, map);
  const std::string stamp = marker_text(map, build);
  const bool tool = regular_file_present(s2v_cli);
  auto marked = [&](const fs::path& marker) {
    return path_present(marker) && (!build || !tool || marker_current(marker, map, build));
  };
  std::error_code ec;
  const uintmax_t text_size = fs::file_size(text_file, ec);
  // A text that no longer matches its checksum (cut, changed) is made again like a missing one,
  // and so is one without a checksum while a new one can be made.
  const bool checked = path_present(build_stamp_beside(text_file)) || !build || !tool;
  if (!ec && text_size > 0 && marked(done_marker) && checked && cache_file_intact(text_file))
    return std::optional<fs::path>(text_file);
  if (marked(none_marker)) return std::optional<fs::path>();
  if (!tool) return fail(fmt::format("Source2Viewer-CLI is not at {}", s2v_cli.string()));
  fs::create_directories(vents, ec);
  if (ec) return fail(fmt::format("Failed creating vents dir: {}", io_error_to_string(ec)));

  if (auto usable = s2v_tool_usable(s2v_cli); !usable) return fail(std::move(usable.error()));

  const std::string entry = fmt::format("maps/{}/entities/default_ents.vents_c", map);
  const fs::path gameinfo = vanilla_game_dir(data_dir, game_dir) / "gameinfo.gi";
  // The tool writes the one matched entry to the file "-o" names; standard output only logs.
  const fs::path written = vents / kEntityToolOutputFile;
  fs::remove(written, ec);
  auto extraction = run_s2v(s2v_cli, map_entities_args(vpk, gameinfo, entry, written),
                            {kEntityRunTimeLimit, kEntityListingMaxBytes, vents});
  if (!extraction) return fail(fmt::format("Failed spawning Source2Viewer-CLI for vents: {}", extraction.error()));
  if (extraction->exit_code == 0 && regular_file_present(written)) {
    auto bytes = read_file_bytes(written, kEntityTextMaxBytes);
    fs::remove(written, ec);
    if (bytes && bytes->size() < kEntityTextMaxBytes) {
      const std::string text = utf8_lossy(*bytes);
      if (text.find("classname") != std::string::npos) {
        if (auto st = write_file_atomic(text_file, text); !st)
          return fail(fmt::format("Failed writing {}: {}", text_file.string(), st.error().text()));
        fs::remove(none_marker, ec);
        (void)stamp_cache_file(text_file, build);
        (void)write_file_atomic(done_marker, stamp);
        return std::optional<fs::path>(text_file);
      }
    }
  }
  fs::remove(written, ec);

  // The listing prints one line per matching entry, and nothing at all for a map without one.
  auto listing = run_s2v(s2v_cli, map_entities_listing_args(vpk, entry), {kEntityRunTimeLimit, kEntityListingMaxBytes, vents});
  if (!listing) return fail(fmt::format("Failed listing {} VPK for vents check: {}", map, listing.error()));
  if (listing->exit_code == 0 && trim_white_space(utf8_lossy(listing->stdout_text)).empty()) {
    fs::remove(done_marker, ec);
    (void)write_file_atomic(none_marker, stamp);
    return std::optional<fs::path>();
  }
  return fail(fmt::format("Source2Viewer-CLI failed decompiling {} (status {})", entry, status_text(*extraction)));
}

}  // namespace vv
