# Imported targets for the Debian packages the project links against.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
find_package(ZLIB REQUIRED)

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

add_library(vv_dep_bz2 INTERFACE)
target_link_libraries(vv_dep_bz2 INTERFACE bz2)

# Debian's libimgui.a already holds the GLFW and OpenGL3 back ends; its font code takes the packed
# rectangles and TrueType reader from libstb.
add_library(vv_dep_imgui INTERFACE)
target_include_directories(vv_dep_imgui SYSTEM INTERFACE /usr/include/imgui /usr/include/imgui/backends)
target_link_libraries(vv_dep_imgui INTERFACE /usr/lib/x86_64-linux-gnu/libimgui.a -lstb PkgConfig::VV_GLFW PkgConfig::VV_EPOXY ${CMAKE_DL_LIBS})

add_library(vv::glfw ALIAS PkgConfig::VV_GLFW)
add_library(vv::epoxy ALIAS PkgConfig::VV_EPOXY)
add_library(vv::curl ALIAS PkgConfig::VV_CURL)
add_library(vv::webp ALIAS PkgConfig::VV_WEBP)
add_library(vv::zip ALIAS PkgConfig::VV_ZIP)
add_library(vv::lzma ALIAS PkgConfig::VV_LZMA)
add_library(vv::zstd ALIAS PkgConfig::VV_ZSTD)
add_library(vv::ssl ALIAS PkgConfig::VV_SSL)
add_library(vv::stb ALIAS PkgConfig::VV_STB)
add_library(vv::snappy ALIAS PkgConfig::VV_SNAPPY)
add_library(vv::bz2 ALIAS vv_dep_bz2)
add_library(vv::zlib ALIAS ZLIB::ZLIB)
add_library(vv::imgui ALIAS vv_dep_imgui)
