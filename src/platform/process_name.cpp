#include "src/platform/process_name.h"

#include <sys/prctl.h>

#include <algorithm>
#include <array>

namespace vv::platform {

void set_process_name(std::string_view name) {
  std::array<char, 16> buffer{};
  const size_t n = std::min(name.size(), buffer.size() - 1);
  std::copy_n(name.data(), n, buffer.data());
  (void)::prctl(PR_SET_NAME, buffer.data(), 0, 0, 0);  // a refusal keeps the name the exec gave
}

}  // namespace vv::platform
