#pragma once
// The live-stats bridge script that the bridge VPK carries: Panorama JavaScript, ASCII with LF
// line ends and a final newline, embedded byte for byte from bridge_script.js.
#include <string_view>

namespace vv {

std::string_view bridge_script_text();

}  // namespace vv
