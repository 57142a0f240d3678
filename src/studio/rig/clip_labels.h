#pragma once
// The studio's display label of an animation clip (given trimmed and lower-cased): a fixed label
// for a few well-known clips, else the underscore-separated words with each first letter
// upper-cased ("__run__fast_" gives "Run Fast", "ßa_idle" gives "SSa Idle").
#include <optional>
#include <string>
#include <string_view>

namespace vv {

std::string clip_display_label(std::string_view name);

// The next word of `name` from `pos` (advanced past it), its first code point upper-cased;
// none once the name is used up.
std::optional<std::string> next_label_word(std::string_view name, size_t& pos);

}  // namespace vv
