// A fake program for the heap restart test: with "--tunables VALUE" (or "unset") it first sets
// GLIBC_TUNABLES so in its first run, then restarts with the large-page heap and prints the
// variable as the run that prints began with, as it reads after, the restart mark and the name
// the system lists the process under.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "src/platform/heap_pages.h"

namespace {

void print(const char* v) { std::printf("%s\n", v ? v : "<unset>"); }

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::strcmp(argv[1], "--tunables") == 0 && !std::getenv("VV_HEAP_RESTARTED")) {
    if (std::strcmp(argv[2], "unset") == 0)
      ::unsetenv("GLIBC_TUNABLES");
    else
      ::setenv("GLIBC_TUNABLES", argv[2], 1);
  }
  const char* at_start = std::getenv("GLIBC_TUNABLES");
  const std::string started = at_start ? at_start : "<unset>";
  vv::platform::restart_with_large_page_heap(argv);
  std::printf("%s\n", started.c_str());
  print(std::getenv("GLIBC_TUNABLES"));
  print(std::getenv("VV_HEAP_RESTARTED"));
  std::string comm;
  std::getline(std::ifstream("/proc/self/comm"), comm);
  std::printf("%s\n", comm.c_str());
  return 0;
}
