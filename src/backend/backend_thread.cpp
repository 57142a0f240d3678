#include "src/backend/backend_thread.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace vv {

void end_process(int code) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::quick_exit(code);
}

}  // namespace vv
