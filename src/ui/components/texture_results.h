#pragma once
// The texture cache's answers, as the window routes them: a decoded picture is stored (within the
// GUI's largest texture side), a picture that could not be had is marked failed.
#include "src/platform/gui_context.h"
#include "src/protocol/asset_events.h"
#include "src/protocol/backend_events.h"
#include "src/ui/components/feature_ports.h"

namespace vv {

template <class E>
inline constexpr bool is_image_event_v =
    is_one_of_v<E, backend_events::ImageReady, asset_events::ImageReady, asset_events::ImageUnavailable>;
FollowUps handle(TextureCache& images, platform::GuiContext& gui, backend_events::ImageReady& event);
FollowUps handle(TextureCache& images, platform::GuiContext& gui, asset_events::ImageReady& event);
FollowUps handle(TextureCache& images, platform::GuiContext& gui, asset_events::ImageUnavailable& event);

}  // namespace vv
