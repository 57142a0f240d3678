#pragma once
// The display label of a build category token.
#include <string>
#include <string_view>

namespace vv {

// The label of one of the five category tokens ("Early Game", …), else the trimmed name.
std::string build_category_label(std::string_view name);

}  // namespace vv
