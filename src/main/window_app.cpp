#include "src/main/window_app.h"

#include <cstdio>

namespace vv {

int run_window_app() {
  std::fputs("Error: the main window is not built yet\n", stderr);
  return 1;
}

}  // namespace vv
