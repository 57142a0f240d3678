#pragma once
// Panorama image references to compiled texture entry paths. Pure path arithmetic: the caller
// checks which entry the archive holds.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vv {

// One reference from the game's own data ("file://{images}/heroes/x.psd") to its entry
// ("panorama/images/heroes/x_psd.vtex_c"); none for vector images and empty names.
std::optional<std::string> panorama_image_vtex_path(std::string_view reference);

// An image URL or path with an "/images/" segment (or an "images/" start) to the entries to
// try, in order, without duplicates: three, or six when the "hud" folder comes first.
std::vector<std::string> image_vtex_candidates(std::string_view name, bool prefer_hud);

}  // namespace vv
