#pragma once
// The game's config presets, in their stored order.
namespace vv {

enum class ConfigMode { Default, Competitive, Stats };

}  // namespace vv
