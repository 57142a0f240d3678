# Imported targets for the Debian packages the project links against.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
find_package(ZLIB REQUIRED)
find_package(TinyGLTF REQUIRED)

pkg_check_modules(VV_GLFW REQUIRED IMPORTED_TARGET glfw3)
pkg_check_modules(VV_EPOXY REQUIRED IMPORTED_TARGET epoxy)
pkg_check_modules(VV_CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(VV_WEBP REQUIRED IMPORTED_TARGET libwebp)
pkg_check_modules(VV_ZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(VV_LZMA REQUIRED IMPORTED_TARGET liblzma)
pkg_check_modules(VV_ZSTD REQUIRED IMPORTED_TARGET libzstd)
pkg_check_modules(VV_SSL REQUIRED IMPORTED_TARGET openssl)
pkg_check_modules(VV_STB REQUIRED IMPORTED_TARGET stb)
pkg_check_modules(VV_SNAPPY REQUIRED IMPORTED_TARGET snappy)
pkg_check_modules(VV_ICU REQUIRED IMPORTED_TARGET icu-uc)
pkg_check_modules(VV_ISAL REQUIRED IMPORTED_TARGET libisal)

add_library(vv_dep_bz2 INTERFACE)
target_link_libraries(vv_dep_bz2 INTERFACE bz2)

pkg_check_modules(VV_FREETYPE REQUIRED IMPORTED_TARGET freetype2)

# Dear ImGui 1.92.x from the archive's source package, unpacked by scripts/setup-deps.sh:
# core, tables, widgets, draw, std::string input, the FreeType loader and the GLFW and OpenGL 3
# back ends, with the settings of src/platform/gui/imgui_config.h (32-bit characters, FreeType,
# no obsolete functions).
set(VV_IMGUI_DIR ${PROJECT_SOURCE_DIR}/third_party/imgui CACHE PATH "Dear ImGui sources (scripts/setup-deps.sh fetches them)")
if(NOT EXISTS ${VV_IMGUI_DIR}/imgui.h)
  message(FATAL_ERROR "Dear ImGui sources are missing in ${VV_IMGUI_DIR}: run `bash scripts/setup-deps.sh` "
                      "(`make build` and `make test` run it).")
endif()
file(STRINGS ${VV_IMGUI_DIR}/imgui.h vv_imgui_num_line REGEX "^#define IMGUI_VERSION_NUM")
string(REGEX MATCH "[0-9]+" vv_imgui_num "${vv_imgui_num_line}")
if(NOT vv_imgui_num OR vv_imgui_num LESS 19200)
  message(FATAL_ERROR "${VV_IMGUI_DIR} holds Dear ImGui ${vv_imgui_num}; this build needs 1.92 or later "
                      "(remove the folder and run `bash scripts/setup-deps.sh` to fetch it again).")
endif()
add_library(vv_dep_imgui STATIC
  ${VV_IMGUI_DIR}/imgui.cpp ${VV_IMGUI_DIR}/imgui_draw.cpp ${VV_IMGUI_DIR}/imgui_tables.cpp
  ${VV_IMGUI_DIR}/imgui_widgets.cpp ${VV_IMGUI_DIR}/misc/cpp/imgui_stdlib.cpp
  ${VV_IMGUI_DIR}/misc/freetype/imgui_freetype.cpp
  ${VV_IMGUI_DIR}/backends/imgui_impl_glfw.cpp ${VV_IMGUI_DIR}/backends/imgui_impl_opengl3.cpp)
target_include_directories(vv_dep_imgui SYSTEM PUBLIC ${VV_IMGUI_DIR} ${VV_IMGUI_DIR}/backends
                           ${VV_IMGUI_DIR}/misc/cpp ${VV_IMGUI_DIR}/misc/freetype)
target_compile_definitions(vv_dep_imgui PUBLIC IMGUI_USER_CONFIG="src/platform/gui/imgui_config.h")
# The OpenGL back end takes its functions from libepoxy, like the rest of the window layer.
set_source_files_properties(${VV_IMGUI_DIR}/backends/imgui_impl_opengl3.cpp PROPERTIES
  COMPILE_DEFINITIONS IMGUI_IMPL_OPENGL_LOADER_CUSTOM COMPILE_OPTIONS "-include;epoxy/gl.h")
target_compile_options(vv_dep_imgui PRIVATE -w)
target_link_libraries(vv_dep_imgui PUBLIC PkgConfig::VV_FREETYPE PkgConfig::VV_GLFW PkgConfig::VV_EPOXY ${CMAKE_DL_LIBS})

add_library(vv::glfw ALIAS PkgConfig::VV_GLFW)
add_library(vv::epoxy ALIAS PkgConfig::VV_EPOXY)
# libcurl's headers only: the library is opened at run time by src/net/curl_calls.cpp.
add_library(vv_dep_curl_headers INTERFACE)
target_include_directories(vv_dep_curl_headers SYSTEM INTERFACE ${VV_CURL_INCLUDE_DIRS})
target_compile_options(vv_dep_curl_headers INTERFACE ${VV_CURL_CFLAGS_OTHER})
add_library(vv::curl_headers ALIAS vv_dep_curl_headers)
add_library(vv::webp ALIAS PkgConfig::VV_WEBP)
add_library(vv::zip ALIAS PkgConfig::VV_ZIP)
add_library(vv::lzma ALIAS PkgConfig::VV_LZMA)
add_library(vv::zstd ALIAS PkgConfig::VV_ZSTD)
add_library(vv::ssl ALIAS PkgConfig::VV_SSL)
add_library(vv::stb ALIAS PkgConfig::VV_STB)
add_library(vv::snappy ALIAS PkgConfig::VV_SNAPPY)
add_library(vv::icu ALIAS PkgConfig::VV_ICU)
add_library(vv::isal ALIAS PkgConfig::VV_ISAL)
add_library(vv::bz2 ALIAS vv_dep_bz2)
add_library(vv::zlib ALIAS ZLIB::ZLIB)
add_library(vv::imgui ALIAS vv_dep_imgui)
add_library(vv::freetype ALIAS PkgConfig::VV_FREETYPE)
add_library(vv::tinygltf ALIAS TinyGLTF::TinyGLTF)
