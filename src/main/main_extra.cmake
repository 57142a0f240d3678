# The window: GUI layer, ImGui, stb, and the icon embedded as a byte array.
vv_embed_file(vv_main ${PROJECT_SOURCE_DIR}/assets/icon.png vv_brand_icon_png)
target_link_libraries(vv_main PUBLIC vv_platform_gui vv::imgui vv::freetype vv::stb)
target_link_libraries(vv_main PUBLIC vv_steam)
target_link_libraries(vv_main PUBLIC vv_ui_components vv_ui_shell vv_ui_settings vv_log_watcher vv_ui_live_match vv_ui_builds vv_ui_info)
