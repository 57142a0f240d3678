#pragma once
// The launch arguments handed to the game: the fixed prefix of the config mode, then the
// user's extra arguments.
#include <optional>
#include <string>
#include <string_view>

namespace vv {

// "-condebug -noreflex +fps_max 0" for the competitive mode, else "-condebug"; then the extra
// arguments split at white space, without any "-condebug" (any ASCII case), joined by spaces.
std::string effective_launch_args(bool competitive, std::string_view extra_args);

// The next white-space separated token of `text` from `pos`, passing over "-condebug" tokens;
// none at the end.
std::optional<std::string_view> next_arg_skipping_condebug(std::string_view text, size_t& pos);

}  // namespace vv
