#include "src/main/app_main.h"

int main(int argc, char** argv) { return vv::app_main(argc, argv); }
