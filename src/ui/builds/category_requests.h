#pragma once
// What one frame of the category cards asks of the edited build; category_editor.h applies it.
#include <cstddef>
#include <cstdint>
#include <optional>

namespace vv {

struct CategoryRequests {
  std::optional<size_t> select;
  struct Resize {
    size_t index;
    float width, row_height;
  };
  std::optional<Resize> resize;
  struct Move {
    size_t from_category, from_index, to_category, to_position;
  };
  std::optional<Move> move_item;
  struct Remove {
    size_t category, index;
  };
  std::optional<Remove> remove_item;
  struct Shift {
    size_t index;
    int step;
  };
  std::optional<Shift> move_category;
  std::optional<size_t> delete_category;
  std::optional<uint32_t> toggle_inventory;
};

}  // namespace vv
