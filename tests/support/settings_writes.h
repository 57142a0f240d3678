#pragma once
// Counts the writes of settings.json while it lives (through the atomic write's test hook).
#include <filesystem>

#include "src/core/atomic_file.h"

namespace vv::test {

struct SettingsWrites {
  int count = 0;
  SettingsWrites() {
    set_atomic_write_hook_for_tests([this](const std::filesystem::path& temp) -> Status {
      if (temp.filename().string().starts_with(".settings.json.tmp.")) ++count;
      return {};
    });
  }
  ~SettingsWrites() { set_atomic_write_hook_for_tests(nullptr); }
  SettingsWrites(const SettingsWrites&) = delete;
  SettingsWrites& operator=(const SettingsWrites&) = delete;
};

}  // namespace vv::test
