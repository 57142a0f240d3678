/*
 * Turns an RGBA picture into an image file: the path's extension picks the encoder, the encoder
 * fills a string in memory, and that string is written in one atomic step. A failed encode
 * therefore leaves a file already at the path untouched.
 */
#include "src/main/screenshot_file.h"

#include <string>
#include <system_error>

#include <stb_image_write.h>

#include "src/core/atomic_file.h"
#include "src/core/text.h"

namespace vv {
namespace {

// stb calls this once or many times per picture, so each piece is appended; context is the string
// passed as &encoded.
void append_bytes(void* context, void* data, int size) {
  auto* out = static_cast<std::string*>(context);
  out->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

}  // namespace

std::optional<ScreenshotFormat> screenshot_format(const std::filesystem::path& path) {
  // A file named just ".png" has no extension for std::filesystem and so gives no format.
  const std::string ext = ascii_lower(path.extension().string());
  if (ext == ".png") return ScreenshotFormat::Png;
  if (ext == ".bmp") return ScreenshotFormat::Bmp;
  if (ext == ".tga") return ScreenshotFormat::Tga;
  if (ext == ".jpg" || ext == ".jpeg") return ScreenshotFormat::Jpeg;
  return std::nullopt;
}

Status write_screenshot(const std::filesystem::path& path, const platform::RgbaImage& image) {
  const auto format = screenshot_format(path);
  if (!format) return {};
  // The encoders get no buffer length, so the size must match exactly: 2 x 2 pixels need 16 bytes.
  // size_t keeps the product from wrapping in 32 bits.
  if (image.width == 0 || image.height == 0 || image.rgba.size() != size_t{image.width} * image.height * 4)
    return fail("screenshot has no pixels");
  if (path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);  // a failure shows in the write
  }
  std::string encoded;
  const int w = static_cast<int>(image.width), h = static_cast<int>(image.height);
  int ok = 0;
  switch (*format) {
    case ScreenshotFormat::Png:
      // The last argument is the bytes per row: 1920 pixels make 7680.
      ok = stbi_write_png_to_func(append_bytes, &encoded, w, h, 4, image.rgba.data(), w * 4);
      break;
    case ScreenshotFormat::Bmp: ok = stbi_write_bmp_to_func(append_bytes, &encoded, w, h, 4, image.rgba.data()); break;
    case ScreenshotFormat::Tga: ok = stbi_write_tga_to_func(append_bytes, &encoded, w, h, 4, image.rgba.data()); break;
    case ScreenshotFormat::Jpeg:
      ok = stbi_write_jpg_to_func(append_bytes, &encoded, w, h, 4, image.rgba.data(), 90);
      break;
  }
  if (!ok || encoded.empty()) return fail("Failed encoding screenshot " + path.string());
  return write_status(write_file_atomic(path, encoded));
}

}  // namespace vv
