#pragma once
// The one action the hideout's widgets hand to the tab per frame; the last writer wins.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <variant>

namespace vv {

namespace history_tab_actions {
struct SyncAll {
  bool operator==(const SyncAll&) const = default;
};
struct SyncMatchNow {
  uint64_t match_id = 0;
  bool operator==(const SyncMatchNow&) const = default;
};
struct SelectHero {
  uint32_t hero_id = 0;
  bool operator==(const SelectHero&) const = default;
};
// Settings' Steam Profile, Paths & Launch and Replays & Storage pages.
inline constexpr uint8_t kSteamProfilePage = 2;
inline constexpr uint8_t kPathsPage = 4;
inline constexpr uint8_t kStoragePage = 5;
struct OpenSettings {
  std::optional<uint8_t> page;  // the page shown; the last one when none
  bool operator==(const OpenSettings&) const = default;
};
struct OpenMatch {
  uint64_t match_id = 0;
  bool operator==(const OpenMatch&) const = default;
};
struct OpenLobbyBoardEarly {
  bool operator==(const OpenLobbyBoardEarly&) const = default;
};
struct OpenReplayFile {
  std::filesystem::path path;
  uint64_t match_id = 0;
  bool operator==(const OpenReplayFile&) const = default;
};
struct DownloadReplay {
  uint64_t match_id = 0;
  bool operator==(const DownloadReplay&) const = default;
};
struct OpenSteamProfile {
  uint32_t account_id = 0;
  bool operator==(const OpenSteamProfile&) const = default;
};
}  // namespace history_tab_actions

using HistoryTabAction =
    std::variant<history_tab_actions::SyncAll, history_tab_actions::SyncMatchNow, history_tab_actions::SelectHero,
                 history_tab_actions::OpenSettings, history_tab_actions::OpenMatch,
                 history_tab_actions::OpenLobbyBoardEarly, history_tab_actions::OpenReplayFile,
                 history_tab_actions::DownloadReplay, history_tab_actions::OpenSteamProfile>;
using HistoryTabSlot = std::optional<HistoryTabAction>;

}  // namespace vv
