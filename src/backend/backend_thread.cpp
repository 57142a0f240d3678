#include "src/main/backend/process_exit.h"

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
