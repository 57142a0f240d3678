/*
 * Passes showcase work from the pump and the frame on to the showcase rules, supplying the state's
 * clock.
 */
#include "src/main/pump_seams.h"

#include <utility>

#include "src/ui/hideout/showcase_rules.h"

namespace vv {

void animate_showcase_hero(AppState& state, platform::GuiContext& gui) {
  // The three arguments select the showcase's overload, so this does not call itself.
  vv::animate_showcase_hero(state.hideout.showcase, gui, state.clock->monotonic());
}

void apply_result(AppState& state, platform::GuiContext&, studio_events::StudioHeroReady& event) {
  install_studio_hero(state.hideout.showcase, event.hero_id, std::move(event.hero), state.clock->monotonic());
}

void apply_result(AppState& state, platform::GuiContext&, studio_events::StudioHeroFailed& event) {
  apply_studio_hero_failure(state.hideout.showcase, std::move(event.message));
}

}  // namespace vv
