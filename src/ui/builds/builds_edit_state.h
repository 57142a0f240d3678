#pragma once
// What the Builds tab's editing panels keep between frames in the view-model.
#include <cstddef>
#include <cstdint>

namespace vv {

// An item being dragged between category cards (edit mode only).
struct CategoryItemDrag {
  bool active = false;
  size_t source_category = 0;
  size_t source_index = 0;
  uint32_t item_id = 0;
  bool operator==(const CategoryItemDrag&) const = default;
};

// The tag chooser: open, and the slot (0..2) it edits.
struct TagPickerState {
  bool open = false;
  size_t slot = 0;
  bool operator==(const TagPickerState&) const = default;
};

}  // namespace vv
