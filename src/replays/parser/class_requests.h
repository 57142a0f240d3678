#pragma once
// What the replay parser asks the playback layer to decode: the classes and properties it
// reads, the projectile classes, and the nine message types it handles.
#include <string>
#include <unordered_set>
#include <vector>

#include "demo/entity/decode_context.h"
#include "demo/entity/property_filter.h"
#include "demo/entity/serializers.h"
#include "demo/parser/playback/message_filter.h"

namespace vv {

struct ScannedReplayClasses {
  std::vector<std::string> ability_classes;
  std::vector<std::string> projectile_classes;
  // NPC classes the lists do not name (npc_class_of gives Other) that send a unit's health,
  // team and place: their units arrive as units of kind kUnitKindUnlisted.
  std::vector<std::string> unlisted_unit_classes;
};

struct ReplayClassRequests {
  demo::WantedClasses requested_classes;
  std::vector<demo::PropertyRequest> property_requests;
  std::unordered_set<std::string> projectile_classes;
  demo::MessageTypeSet wanted_message_types;
};

// Ability classes have m_nSubclassID and m_eAbilitySlot; projectile classes have "Projectile"
// in their name and a cell origin field; an unlisted unit class is any other NPC class
// (role_of_class gives Npc) of no listed kind with m_iHealth, m_iTeamNum and a cell origin.
ScannedReplayClasses scan_replay_classes(const demo::SerializerSet& serializers);

// The fixed requests, then one per ability class, one per projectile class and one (the unit
// fields) per unlisted unit class not asked for already.
ReplayClassRequests build_replay_class_requests(const ScannedReplayClasses& scanned);

}  // namespace vv
