# The compilers run through ccache (when installed) and, on Linux, with compiler_large_pages.cpp
# preloaded and glibc's heap tunable for large pages: the compiler's heap then faults in 2 MiB
# pages rather than 4 KiB ones. On a machine where a page fault is dear this takes 15-20 % off
# a heavy object's compile; where transparent large pages are off it changes nothing. The
# objects are the same either way, and ccache does not see the preload, so its hits hold across
# folders. VV_COMPILER_LARGE_PAGES=OFF compiles without it.
option(VV_COMPILER_LARGE_PAGES "Preload the large-page helper into the compilers (Linux)" ON)

# Sets <out> to the preload helper's path once it is built and loads, else to "".
function(vv_compiler_large_pages out)
  set(${out} "" PARENT_SCOPE)
  if(NOT VV_COMPILER_LARGE_PAGES OR NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
    return()
  endif()
  set(src ${PROJECT_SOURCE_DIR}/cmake/compiler_large_pages.cpp)
  set(lib ${PROJECT_BINARY_DIR}/compiler_large_pages/libvv_compiler_large_pages.so)
  # LD_PRELOAD splits its list at spaces and colons.
  if(lib MATCHES "[ :]")
    message(STATUS "Compiler large pages: off (the build folder's path has a space or a colon)")
    return()
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${src})
  if(NOT EXISTS ${lib} OR ${src} IS_NEWER_THAN ${lib})
    file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/compiler_large_pages)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -O2 -shared -fPIC -fno-exceptions -fno-rtti -Wl,--as-needed
                            -o ${lib} ${src}
                    RESULT_VARIABLE built OUTPUT_VARIABLE log ERROR_VARIABLE log)
    if(NOT built EQUAL 0)
      file(REMOVE ${lib})
      message(STATUS "Compiler large pages: off (the helper did not build: ${log})")
      return()
    endif()
  endif()
  # The compiler must start with it: the loader only warns about a helper it cannot preload.
  execute_process(COMMAND env LD_PRELOAD=${lib} ${CMAKE_CXX_COMPILER} --version
                  RESULT_VARIABLE ran OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT ran EQUAL 0 OR NOT err STREQUAL "")
    message(STATUS "Compiler large pages: off (the compiler did not start with the helper: ${err})")
    return()
  endif()
  set(${out} ${lib} PARENT_SCOPE)
endfunction()

find_program(CCACHE_PROGRAM ccache)
vv_compiler_large_pages(VV_LARGE_PAGES_HELPER)
set(VV_COMPILER_LAUNCHER)
if(VV_LARGE_PAGES_HELPER)
  list(APPEND VV_COMPILER_LAUNCHER env LD_PRELOAD=${VV_LARGE_PAGES_HELPER} GLIBC_TUNABLES=glibc.malloc.hugetlb=1)
endif()
if(CCACHE_PROGRAM)
  list(APPEND VV_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()
if(VV_COMPILER_LAUNCHER)
  set(CMAKE_C_COMPILER_LAUNCHER ${VV_COMPILER_LAUNCHER})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${VV_COMPILER_LAUNCHER})
endif()
