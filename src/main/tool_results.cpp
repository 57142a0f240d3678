#include "src/main/pump_seams.h"

namespace vv {

#define VV_RESULT_SEAM(ns, type) \
  void apply_result(AppState&, platform::GuiContext&, ns::type&) {}
VV_TOOL_RESULT_SEAMS(VV_RESULT_SEAM)
#undef VV_RESULT_SEAM

}  // namespace vv
