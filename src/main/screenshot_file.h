#pragma once
// The window's picture written to a file, in the format its extension names.
#include <filesystem>
#include <optional>

#include "src/core/result.h"
#include "src/platform/gui_context.h"

namespace vv {

enum class ScreenshotFormat { Png, Bmp, Tga, Jpeg };
// By extension, ignoring ASCII case: .png, .bmp, .tga, .jpg, .jpeg; none for anything else.
std::optional<ScreenshotFormat> screenshot_format(const std::filesystem::path& path);

// Encodes in the path's format and writes the file; parent folders are created. Writes
// nothing (and succeeds) when the extension names no format.
Status write_screenshot(const std::filesystem::path& path, const platform::RgbaImage& image);

}  // namespace vv
