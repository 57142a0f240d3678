#pragma once
// The first-run band under the top bar: what is missing, "Open Setup & Settings" and "Dismiss".
#include <cstdint>
#include <optional>

namespace vv::ui {

struct FirstRunBand {
  float height = 0;  // taken below the top bar
  bool dismiss = false;
  std::optional<uint8_t> open_settings_page;  // "Open Setup & Settings" was clicked
};

// Draws the band at `y`; its text names the missing Deadlock folder, else the missing account,
// else the several accounts found.
FirstRunBand draw_first_run_band(float y, bool no_dir, bool no_account);

}  // namespace vv::ui
