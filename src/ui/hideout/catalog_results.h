#pragma once
// The asset catalog and the backend's notices, as the window routes them: the catalog, what it
// names in the profile, and the status line.
#include <cstdint>

#include "src/protocol/backend_events.h"
#include "src/ui/components/feature_ports.h"
#include "src/ui/hideout/hideout_state.h"
#include "src/ui/hideout/history_state.h"

namespace vv {

template <class E>
inline constexpr bool is_catalog_event_v =
    is_one_of_v<E, backend_events::AssetCatalog, backend_events::BackendError, backend_events::SyncNotice,
                backend_events::ListsUpdating>;

// Replaces the heroes and items (ranks are added to), names the profile's favourite hero and
// rank, and asks for the history rows' details (again for the rows answered before any item list
// came, which got no end items); the rest the catalog unlocks is follow-ups.
FollowUps handle(AssetCatalog& catalog, HistoryState& history, HideoutState& hideout, FeaturePorts& ports,
                 uint32_t account_id, backend_events::AssetCatalog& event);
// The catalog's failure: answered, with the error on the status line.
FollowUps handle(AssetCatalog& catalog, HistoryState& history, HideoutState& hideout, FeaturePorts& ports,
                 uint32_t account_id, backend_events::BackendError& event);
// The heroes and items the lists are being asked again for: the boxes that show them say so.
FollowUps handle(AssetCatalog& catalog, HistoryState& history, HideoutState& hideout, FeaturePorts& ports,
                 uint32_t account_id, backend_events::ListsUpdating& event);
// A success with a count of 0, or a notice without text, leaves the status line.
FollowUps handle(AssetCatalog& catalog, HistoryState& history, HideoutState& hideout, FeaturePorts& ports,
                 uint32_t account_id, backend_events::SyncNotice& event);

}  // namespace vv
