/*
 * Views the embedded script bytes in place, taking the length from the size symbol.
 */
#include "src/vpk_builder/bridge_script.h"

extern const unsigned char vv_bridge_script_data[];
extern const unsigned long vv_bridge_script_size;

namespace vv {

std::string_view bridge_script_text() {
  return {reinterpret_cast<const char*>(vv_bridge_script_data), vv_bridge_script_size};
}

}  // namespace vv
