#include "src/main/app_main.h"
#include "src/platform/heap_pages.h"

int main(int argc, char** argv) {
  vv::platform::restart_with_large_page_heap(argv);
  return vv::app_main(argc, argv);
}
