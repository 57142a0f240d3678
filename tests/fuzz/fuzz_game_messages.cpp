// Game-message payloads: the first byte picks the decoder, the rest is the payload.
#include <cstddef>
#include <cstdint>
#include <span>

#include "demo/messages/game/citadel_user_messages.h"
#include "demo/messages/game/match_metadata.h"
#include "demo/messages/game/particle_manager.h"

using namespace vv::demo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The selector byte must exist, and size - 1 below would wrap around for an empty input.
  if (size == 0) return 0;
  std::span<const uint8_t> payload(data + 1, size - 1);
  // The divisor must equal the number of cases; byte 23, for example, picks case 3. Reordering
  // cases changes what saved inputs exercise.
  switch (data[0] % 10) {
    case 0:
      (void)decode_particle_manager(payload);
      break;
    case 1:
      (void)decode_citadel_damage(payload);
      break;
    case 2:
      (void)decode_abilities_changed(payload);
      break;
    case 3:
      (void)decode_hero_killed(payload);
      break;
    case 4:
      (void)decode_boss_killed(payload);
      break;
    case 5:
      (void)decode_item_purchase_notification(payload);
      break;
    case 6:
      (void)decode_important_ability_used(payload);
      break;
    case 7:
      (void)decode_fire_bullets(payload);
      break;
    case 8:
      // Metadata is decoded here only from inside a details message that reads.
      if (auto details = decode_post_match_details(payload); details && details->match_details)
        (void)decode_match_metadata_contents(*details->match_details);
      break;
    // The same metadata decoder gets the payload directly, without needing a valid wrapper first.
    case 9:
      (void)decode_match_metadata_contents(payload);
      break;
  }
  return 0;
}
