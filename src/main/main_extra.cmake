# The window: GUI layer, ImGui, stb, and the icon embedded as a byte array.
set(VV_BRAND_ICON ${PROJECT_SOURCE_DIR}/assets/icon.png)
set(VV_BRAND_ICON_CPP ${CMAKE_CURRENT_BINARY_DIR}/brand_icon_data.cpp)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VV_BRAND_ICON})
file(READ ${VV_BRAND_ICON} vv_icon_hex HEX)
file(SIZE ${VV_BRAND_ICON} vv_icon_size)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," vv_icon_bytes "${vv_icon_hex}")
string(REGEX REPLACE "((0x..,){24})" "\\1\n  " vv_icon_bytes "${vv_icon_bytes}")
file(CONFIGURE OUTPUT ${VV_BRAND_ICON_CPP} CONTENT
"// Generated from assets/icon.png; do not edit.
extern const unsigned char vv_brand_icon_png_data[];
extern const unsigned long vv_brand_icon_png_size;
const unsigned char vv_brand_icon_png_data[] = {
  \${vv_icon_bytes}
};
const unsigned long vv_brand_icon_png_size = \${vv_icon_size};
")
target_sources(vv_main PRIVATE ${VV_BRAND_ICON_CPP})
target_link_libraries(vv_main PUBLIC vv_platform_gui vv::imgui vv::freetype vv::stb)
target_link_libraries(vv_main PUBLIC vv_steam)
target_link_libraries(vv_main PUBLIC vv_ui_components vv_ui_shell vv_settings_panels vv_log_watcher vv_ui_live_match vv_builds_ui vv_ui_idle_view vv_info_ui)
