# Profile-guided optimisation of the replay parse. The libraries of VV_PGO_LIBRARIES compile
# with a profile that the build takes itself: copies of them made with -fprofile-generate (and
# plain copies of every library between them and the trainer) link into vv_profile_training
# (bench/profile_training.cpp), which parses generated demos; the libraries then compile with
# its counts. Measured on the parse benchmark: 8 % fewer instructions on the playing thread, a
# third fewer instruction-cache misses and 10-25 % less time. The code computes what it did;
# only its layout, inlining and branch order follow the counts. GCC only, in the optimised
# build types with the tests (the trainer uses the demo generator); VADA_PGO=OFF builds
# without it, for quick rebuilds of the parse's libraries.
#
# GCC finds a function's counts by a key made from its object's name (for functions of one
# file only, from the name of the object without its extension: the "aux" name), and the
# profile must come from the same code: a copy compiles with its library's options, without
# debug output, under its library object's aux name (-dumpdir, -dumpbase), so that its counts
# file and keys are the library object's own. Neither compile goes through ccache, which may
# compile under another name and would keep objects across profiles.
option(VADA_PGO "Compile the replay parse's libraries with a profile of the parse taken at build time (GCC)" ON)

set(VV_PGO_LIBRARIES vv_demo_io vv_demo_messages vv_demo_stream vv_demo_entity vv_demo_playback vv_replays_parser)
set(VV_PGO_DIR ${PROJECT_BINARY_DIR}/pgo)

# Whether the library `t` is one of VV_PGO_LIBRARIES or links one, directly or through others.
function(vv_pgo_uses_profiled t out)
  get_property(known GLOBAL PROPERTY VV_PGO_USES_${t} SET)
  if(NOT known)
    set(uses OFF)
    if(t IN_LIST VV_PGO_LIBRARIES)
      set(uses ON)
    else()
      get_target_property(libs ${t} LINK_LIBRARIES)
      foreach(l IN LISTS libs)
        if(TARGET ${l})
          get_target_property(imported ${l} IMPORTED)
          get_target_property(type ${l} TYPE)
          if(NOT imported AND type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY)$")
            vv_pgo_uses_profiled(${l} dep)
            if(dep)
              set(uses ON)
            endif()
          endif()
        endif()
      endforeach()
    endif()
    set_property(GLOBAL PROPERTY VV_PGO_USES_${t} ${uses})
  endif()
  get_property(uses GLOBAL PROPERTY VV_PGO_USES_${t})
  set(${out} ${uses} PARENT_SCOPE)
endfunction()

# `list` (a LINK_LIBRARIES value) with each library that uses a profiled one replaced by its
# copy, made on first need.
function(vv_pgo_mapped_links list out)
  set(result)
  foreach(l IN LISTS list)
    set(name ${l})
    if(l MATCHES "^\\$<LINK_ONLY:([^>]+)>$")
      set(name ${CMAKE_MATCH_1})
    endif()
    if(TARGET ${name})
      get_target_property(imported ${name} IMPORTED)
      if(NOT imported)
        vv_pgo_uses_profiled(${name} uses)
        if(uses)
          vv_pgo_copy(${name})
          string(REPLACE "${name}" "${name}_pgo" l "${l}")
        endif()
      endif()
    endif()
    list(APPEND result "${l}")
  endforeach()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# Makes `<t>_pgo`, a copy of the library `t` built only for the trainer: the same sources and
# settings, linking the copies of what it links. A profiled library's copy counts its runs.
function(vv_pgo_copy t)
  if(TARGET ${t}_pgo)
    return()
  endif()
  get_target_property(type ${t} TYPE)
  get_target_property(dir ${t} SOURCE_DIR)
  get_target_property(sources ${t} SOURCES)
  set(files)
  foreach(s IN LISTS sources)
    cmake_path(ABSOLUTE_PATH s BASE_DIRECTORY ${dir} NORMALIZE OUTPUT_VARIABLE f)
    list(APPEND files ${f})
  endforeach()
  if(type STREQUAL "OBJECT_LIBRARY")
    add_library(${t}_pgo OBJECT EXCLUDE_FROM_ALL ${files})
  else()
    add_library(${t}_pgo STATIC EXCLUDE_FROM_ALL ${files})
  endif()
  foreach(p COMPILE_OPTIONS COMPILE_DEFINITIONS INCLUDE_DIRECTORIES COMPILE_FEATURES INTERFACE_COMPILE_OPTIONS
            INTERFACE_COMPILE_DEFINITIONS INTERFACE_INCLUDE_DIRECTORIES INTERFACE_COMPILE_FEATURES
            INTERFACE_LINK_OPTIONS)
    get_target_property(v ${t} ${p})
    if(v)
      set_property(TARGET ${t}_pgo PROPERTY ${p} "${v}")
    endif()
  endforeach()
  foreach(p LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    get_target_property(v ${t} ${p})
    if(v)
      vv_pgo_mapped_links("${v}" mapped)
      set_property(TARGET ${t}_pgo PROPERTY ${p} "${mapped}")
    endif()
  endforeach()
  if(t IN_LIST VV_PGO_LIBRARIES)
    target_compile_options(${t}_pgo PRIVATE -fprofile-generate=${VV_PGO_DIR}/profile -fprofile-update=prefer-atomic
                                            -g0 -gno-split-dwarf)
    target_link_options(${t}_pgo INTERFACE -fprofile-generate)
    set_property(TARGET ${t}_pgo PROPERTY CXX_COMPILER_LAUNCHER ${VV_PGO_LAUNCHER})
    # The library's object for each source: <its folder>/CMakeFiles/<t>.dir/<path from its folder>.o
    get_target_property(bdir ${t} BINARY_DIR)
    file(RELATIVE_PATH rel_bin ${PROJECT_BINARY_DIR} ${bdir})
    foreach(f IN LISTS files)
      cmake_path(IS_PREFIX dir "${f}" NORMALIZE inside)
      if(NOT inside)
        message(FATAL_ERROR "${t}: ${f} is outside the library's folder, where the profile cannot name its object")
      endif()
      file(RELATIVE_PATH from_dir ${dir} ${f})
      cmake_path(GET from_dir PARENT_PATH sub)
      cmake_path(GET from_dir FILENAME name)
      cmake_path(APPEND rel_bin CMakeFiles ${t}.dir ${sub} OUTPUT_VARIABLE aux_dir)
      set_property(SOURCE ${f} APPEND PROPERTY COMPILE_OPTIONS -dumpdir ${aux_dir}/ -dumpbase ${name})
    endforeach()
  endif()
endfunction()

function(vv_pgo_setup)
  if(NOT VADA_PGO OR VADA_FUZZ OR NOT VADA_TESTS OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU"
     OR NOT CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo)$" OR NOT TARGET vv_profile_training)
    message(STATUS "Profile-guided optimisation of the replay parse: off")
    return()
  endif()
  # The launcher without ccache, whose hits could carry another profile or counts path.
  set(VV_PGO_LAUNCHER ${CMAKE_CXX_COMPILER_LAUNCHER})
  if(CCACHE_PROGRAM)
    list(REMOVE_ITEM VV_PGO_LAUNCHER ${CCACHE_PROGRAM})
  endif()
  get_target_property(links vv_profile_training LINK_LIBRARIES)
  vv_pgo_mapped_links("${links}" mapped)
  set_property(TARGET vv_profile_training PROPERTY LINK_LIBRARIES "${mapped}")
  set(stamp ${VV_PGO_DIR}/profile.stamp)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${VV_PGO_DIR}/profile ${VV_PGO_DIR}/demos
    COMMAND vv_profile_training ${VV_PGO_DIR}/demos
    COMMAND ${CMAKE_COMMAND} -DPROFILE=${VV_PGO_DIR}/profile -DSTAMP=${stamp}
            -P ${PROJECT_SOURCE_DIR}/cmake/pgo_profile.cmake
    DEPENDS vv_profile_training ${PROJECT_SOURCE_DIR}/cmake/pgo_profile.cmake
    COMMENT "Profiling the replay parse"
    VERBATIM)
  # The rule's own target: the libraries that wait for the stamp live in other folders.
  add_custom_target(vv_pgo_profile DEPENDS ${stamp})
  foreach(t IN LISTS VV_PGO_LIBRARIES)
    target_compile_options(${t} PRIVATE -fprofile-use=${VV_PGO_DIR}/profile -fprofile-partial-training
                                        -Wno-missing-profile)
    set_property(TARGET ${t} PROPERTY CXX_COMPILER_LAUNCHER ${VV_PGO_LAUNCHER})
    # A new profile compiles the library again.
    get_target_property(sources ${t} SOURCES)
    set_property(SOURCE ${sources} TARGET_DIRECTORY ${t} APPEND PROPERTY OBJECT_DEPENDS ${stamp})
  endforeach()
  message(STATUS "Profile-guided optimisation of the replay parse: on")
endfunction()
