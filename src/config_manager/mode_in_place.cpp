/*
 * Compares what a game folder's last apply recorded with what is on disk now, reading only. The
 * recorded mode picks the path: with none, only the mount state of gameinfo.gi is reported;
 * Default is undone by an addons path that is there, the other modes by one that is missing,
 * misplaced or unreadable. Only when the path is right are the recorded addons and their data
 * parts looked up, so the first problem found is the one told.
 */
#include "src/config_manager/mode_in_place.h"

#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "src/config_manager/gameinfo_paths.h"
#include "src/core/atomic_file.h"

namespace vv {

namespace fs = std::filesystem;

std::string_view mode_short_name(ConfigMode mode) {
  switch (mode) {
    case ConfigMode::Default: return "Default";
    case ConfigMode::Competitive: return "Competitive";
    case ConfigMode::Stats: break;
  }
  // Reached by Stats, and by a value outside the enum.
  return "STATS";
}

ModeInPlace check_mode_in_place(const GameFolderRecord* folder, const fs::path& deadlock_dir,
                                const std::vector<ManagedMod>* mods) {
  ModeInPlace out;
  out.mode = folder ? folder->applied_mode() : std::nullopt;
  // With no game folder nothing is read, and in_place and addons_loaded keep their default of
  // true.
  if (deadlock_dir.empty()) return out;
  if (!out.mode) {
    // No preset applied: the game loads the addons folder where its own gameinfo.gi mounts it.
    auto text = read_file_bytes(deadlock_dir / "game" / "citadel" / "gameinfo.gi", kMaxStoredFileBytes);
    // A file that cannot be read counts as not mounting the addons, with no reason given, since no
    // preset is there to be undone.
    out.addons_loaded = text && addons_search_path_state(*text) == AddonsSearchPath::Mounted;
    return out;
  }
  const std::string_view name = mode_short_name(*out.mode);
  // Returns a copy of the shared result, so addons_loaded has to be set before this is called.
  const auto undone = [&](std::string why) {
    out.in_place = false;
    out.why = std::move(why);
    return out;
  };
  auto bytes = read_file_bytes(deadlock_dir / "game" / "citadel" / "gameinfo.gi", kMaxStoredFileBytes);
  // The error of whichever step failed first, reading or decoding, is carried on into the message.
  auto decoded = bytes ? decode_gameinfo(*bytes) : Result<GameinfoText>(fail(std::move(bytes.error())));
  auto text = decoded ? Result<std::string>(std::move(decoded->text)) : Result<std::string>(fail(std::move(decoded.error())));
  if (!text) {
    out.addons_loaded = false;
    return undone(fmt::format("gameinfo.gi cannot be read ({}). Verify the game files in Steam, then apply {} again.",
                              text.error(), name));
  }
  const AddonsSearchPath paths = addons_search_path_state(*text);
  if (*out.mode == ConfigMode::Default) {
    out.addons_loaded = paths == AddonsSearchPath::Mounted;
    // An addons path after the game's own also undoes Default, though addons_loaded is then false.
    if (paths == AddonsSearchPath::Mounted || paths == AddonsSearchPath::AfterGame)
      return undone(
          "gameinfo.gi mounts the addons folder again (another mod tool or a hand edit), so the game loads the addons "
          "there. Apply Default again to take it out.");
    return out;
  }
  out.addons_loaded = paths == AddonsSearchPath::Mounted;
  switch (paths) {
    case AddonsSearchPath::Missing:
      return undone(fmt::format(
          "The game loads none of the mods: gameinfo.gi no longer mounts the addons folder (a game update or a Steam "
          "file check put the game's own file back). Apply {} again to put the preset back.",
          name));
    case AddonsSearchPath::AfterGame:
      return undone(fmt::format(
          "The game's own files win over the mods: the addons search path in gameinfo.gi stands after the game's own "
          "(a hand edit). Apply {} again to move it before.",
          name));
    case AddonsSearchPath::Unreadable:
      return undone(fmt::format(
          "gameinfo.gi holds no search path for the game's files that can be read, so the mods may not load. Verify "
          "the game files in Steam, then apply {} again.",
          name));
    case AddonsSearchPath::Mounted:
      break;
  }
  // The mode's addons as it left them (a changed one shows another stamp and size), each with
  // its data parts.
  const fs::path addons = addons_dir_of(deadlock_dir);
  std::vector<std::string> gone;
  const auto named = [&](const RecordedAddon& a, const std::string& file) {
    if (a.owner != kOwnerMod || !mods) return file;
    for (const ManagedMod& m : *mods)
      if (m.filename == a.label) return fmt::format("{} ({})", m.display_name, file);
    return file;
  };
  for (const RecordedAddon& a : folder->addons) {
    // A mod the player keeps as a link is mounted as one.
    const std::optional<DiskStamp> now = disk_stamp(addons / a.file, true);
    // A changed stamp alone is accepted: recorded at 100 bytes, a file touched since but still 100
    // bytes passes, one of 120 bytes is listed.
    if (!now || (now != a.stamp && now->size != a.size)) gone.push_back(named(a, a.file));
    // Parts need only exist; each missing one is listed by itself, so one addon may appear several
    // times.
    for (const std::string& part : a.parts)
      if (!disk_stamp(addons / part, true)) gone.push_back(named(a, part));
  }
  if (!gone.empty())
    return undone(fmt::format("{} of the {} preset {} no longer in the addons folder as it was placed. Apply {} again "
                              "to put {} back.",
                              fmt::join(gone, ", "), name, gone.size() == 1 ? "is" : "are", name,
                              gone.size() == 1 ? "it" : "them"));
  return out;
}

}  // namespace vv
