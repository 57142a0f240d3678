/*
 * Defines draw_settings_contents as a no-op that draws nothing and leaves close unchanged.
 */
#include "src/main/settings_window.h"

namespace vv {

void draw_settings_contents(AppState&, platform::GuiContext&, float, float, bool&) {}

}  // namespace vv
