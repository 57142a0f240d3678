#pragma once
// The words of a box whose hero or item a list lacks while the backend asks that list again (a
// game patch newer than the list): updating_tile's hover.
#include <cstdint>
#include <string>

namespace vv::ui {

// An item box's: `lacking` of the match's items are not in the list yet.
std::string items_updating_text(uint16_t lacking);
// A hero box's.
std::string hero_updating_text();

}  // namespace vv::ui
