#pragma once
// Encoding and resizing 8-bit images (stb_image_write, stb_image_resize). Pixels are rows from
// the top, RGBA straight or RGB. Pure and thread-safe. An encoder answers no bytes when the
// image is empty, too large for the encoder (sides above 65,535 for JPEG, 2^31 bytes of rows)
// or its pixels are shorter than its size says.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vv {

// A PNG with alpha of width x height x 4 bytes, at the encoder's default settings.
std::vector<uint8_t> encode_png_rgba(uint32_t width, uint32_t height, std::span<const uint8_t> rgba);
// A JPEG of width x height x 3 bytes at `quality` (1 to 100).
std::vector<uint8_t> encode_jpeg_rgb(uint32_t width, uint32_t height, std::span<const uint8_t> rgb, int quality);

// Drops every fourth byte.
std::vector<uint8_t> rgba_to_rgb(std::span<const uint8_t> rgba);

enum class ResizeFilter { Triangle, Nearest };
// The image resampled to exactly new_width x new_height (each at least 1); Triangle is the
// bilinear filter with clamped edges, channels resampled alone (alpha not premultiplied).
std::vector<uint8_t> resize_rgba(uint32_t width, uint32_t height, std::span<const uint8_t> rgba, uint32_t new_width,
                                 uint32_t new_height, ResizeFilter filter);

// The size that brings the longer side down to `max_side`: scale = max_side / max(w, h) in f32,
// each side times it rounded half away from zero and at least 1. None when both sides already
// fit (an image is never enlarged).
std::optional<std::array<uint32_t, 2>> shrunk_size(uint32_t width, uint32_t height, uint32_t max_side);

}  // namespace vv
