#pragma once
// The Settings window's pages by number, for the features that name one (a message that belongs
// to a page, a button that opens one).
#include <cstdint>

namespace vv::ui {

inline constexpr uint8_t kPresetsSettingsPage = 0;
inline constexpr uint8_t kServerBlockerSettingsPage = 1;
inline constexpr uint8_t kProfileSettingsPage = 2;
inline constexpr uint8_t kModsSettingsPage = 3;
inline constexpr uint8_t kPathsSettingsPage = 4;
inline constexpr uint8_t kStorageSettingsPage = 5;
inline constexpr uint8_t kAboutSettingsPage = 6;

}  // namespace vv::ui
