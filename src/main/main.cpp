/*
 * Prepares the heap and process name, then returns app_main's result as the exit code.
 */
#include "src/main/app_main.h"
#include "src/platform/heap_pages.h"
#include "src/platform/process_name.h"

int main(int argc, char** argv) {
  vv::platform::restart_with_large_page_heap(argv);
  vv::platform::set_process_name(vv::platform::kProcessName);
  return vv::app_main(argc, argv);
}
