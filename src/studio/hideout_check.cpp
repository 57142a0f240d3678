#include "src/studio/hideout_check.h"

namespace vv {

Result<std::string> run_hideout_check() { return fail("the hideout check is not built yet"); }

}  // namespace vv
