#pragma once
// One picture the replays view asks the backend for.
#include <cstdint>
#include <optional>
#include <string>

namespace vv {

// What one picture of the replay image batch is, for the lookup in the game's archive.
struct ReplayImageKind {
  enum class Tag : uint32_t { HeroIcon = 0, HeroMinimap = 1, HeroVertical = 2, ItemIcon = 3, AbilityIcon = 4, MapMinimap = 5 };
  Tag tag = Tag::HeroIcon;
  int32_t id = 0;  // hero, item or ability id (a negative one matches no index entry); 0 for the map

  bool operator==(const ReplayImageKind&) const = default;
};

struct ReplayImageRequest {
  std::string key;                 // the texture name the view stores the picture under
  std::optional<std::string> url;  // the community API's picture, when the catalog has one
  ReplayImageKind kind;

  bool operator==(const ReplayImageRequest&) const = default;
};

}  // namespace vv
