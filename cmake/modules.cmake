# vv_add_tests(<module> SOURCES ... LIBS ...): builds <module>_tests and registers its tests
# with the prefix "<module>." and the label <module>.
function(vv_add_tests module)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  set(t ${module}_tests)
  add_executable(${t} ${A_SOURCES})
  target_link_libraries(${t} PRIVATE ${A_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${t} PRIVATE VV_SOURCE_DIR="${PROJECT_SOURCE_DIR}" VV_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${t} TEST_PREFIX "${module}." PROPERTIES LABELS ${module} DISCOVERY_TIMEOUT 60)
endfunction()

# vv_add_fuzz_target(<name> SOURCES ... LIBS ... CORPUS <dir> [MAX_LEN <bytes>] [DICT <file>]):
# a libFuzzer-style entry point. Normal builds link it to a plain driver that replays its seed
# corpus (ctest fuzz_<name>_smoke); with VADA_FUZZ it links the libFuzzer engine and our coverage
# hook for in-process runs, and leaves the run settings in fuzz-targets/<name>.conf for scripts/fuzz.sh.
function(vv_add_fuzz_target name)
  cmake_parse_arguments(A "" "CORPUS;MAX_LEN;DICT" "SOURCES;LIBS" ${ARGN})
  set(t fuzz_${name})
  if(NOT A_MAX_LEN)
    set(A_MAX_LEN 4096)
  endif()
  if(VADA_FUZZ)
    add_executable(${t} ${A_SOURCES} ${PROJECT_SOURCE_DIR}/tests/fuzz/coverage_hook.cpp)
    target_link_libraries(${t} PRIVATE ${A_LIBS} ${VADA_FUZZ_ENGINE} Threads::Threads ${CMAKE_DL_LIBS})
    file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/fuzz-targets/${name}.conf CONTENT
         "binary=$<TARGET_FILE:${t}>\ncorpus=${A_CORPUS}\nmax_len=${A_MAX_LEN}\ndict=${A_DICT}\n")
  else()
    add_executable(${t} ${A_SOURCES} ${PROJECT_SOURCE_DIR}/tests/fuzz/replay_driver.cpp)
    target_link_libraries(${t} PRIVATE ${A_LIBS})
    add_test(NAME fuzz_${name}_smoke COMMAND ${t} ${A_CORPUS})
    set_tests_properties(fuzz_${name}_smoke PROPERTIES LABELS fuzz)
  endif()
endfunction()

# vv_add_benchmark(<name> SOURCES ... LIBS ...): bench/<name>_bench, run by `make bench`.
function(vv_add_benchmark name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  set(t ${name}_bench)
  add_executable(${t} ${A_SOURCES})
  target_link_libraries(${t} PRIVATE ${A_LIBS} benchmark::benchmark Threads::Threads)
  set_target_properties(${t} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
  add_dependencies(benchmarks ${t})
endfunction()
