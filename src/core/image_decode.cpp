/*
 * Tells an image's format from its leading bytes and turns it into RGBA, through stb_image for
 * PNG, JPEG and BMP and through libwebp for WebP. Decoding goes from cheap to costly: sniff, hold
 * the stated size against the caps, walk the JPEG tables or PNG chunks, and only then produce
 * pixels. The size-only path shares the sniffing and the libraries' header reads but applies no
 * caps. The budget builds on that path and is the one part that keeps state between calls.
 */
#include "src/core/image_decode.h"

#include <fmt/format.h>
#include <webp/decode.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>

// stb_image itself is compiled in stb_image.cpp.
#define STBI_NO_STDIO
#include <stb_image.h>

namespace vv {

ImageFormat sniff_image_format(std::span<const uint8_t> b) {
  auto starts = [&](std::initializer_list<uint8_t> m, size_t at = 0) {
    // Input shorter than the mark fails the test instead of being read past its end.
    if (b.size() < at + m.size()) return false;
    return std::equal(m.begin(), m.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
  };
  if (starts({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return ImageFormat::Png;
  if (starts({0xFF, 0xD8, 0xFF})) return ImageFormat::Jpeg;
  // Bytes 4 to 7 of a RIFF file hold its length, so the WebP mark stands at 8. RIFF alone would
  // also match WAV and AVI.
  if (starts({'R', 'I', 'F', 'F'}) && starts({'W', 'E', 'B', 'P'}, 8)) return ImageFormat::WebP;
  if (starts({'B', 'M'})) return ImageFormat::Bmp;
  return ImageFormat::Unknown;
}

namespace {

// Holds a size reported by a library against both caps. Signs are tested first so the casts to
// unsigned keep their value, and two positive ints times 4 still fit 64 bits. Both caps are
// needed: 8192 x 8192 passes the side cap but takes 256 MiB, while 4096 x 4096 takes exactly 64
// MiB and passes.
Status check_size(int w, int h) {
  if (w <= 0 || h <= 0) return fail(fmt::format("invalid image dimensions ({} x {})", w, h));
  const uint64_t bytes = uint64_t(w) * uint64_t(h) * 4;
  if (uint32_t(w) > kMaxImageSide || uint32_t(h) > kMaxImageSide || bytes > kMaxImageRgbaBytes)
    return fail(fmt::format("image too large ({} x {})", w, h));
  return {};
}

uint32_t be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t be32(const uint8_t* p) { return be16(p) << 16 | be16(p + 2); }
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Width and height as the header states them, read before any decoding.
std::optional<std::pair<int64_t, int64_t>> header_size(ImageFormat f, std::span<const uint8_t> b) {
  switch (f) {
    case ImageFormat::Png:  // IHDR is the first chunk
      if (b.size() < 24) return std::nullopt;
      // The 8-byte signature, 4-byte chunk length and 4-byte type put the width at 16 and the
      // height at 20.
      return std::pair<int64_t, int64_t>{be32(&b[16]), be32(&b[20])};
    case ImageFormat::Bmp:
      if (b.size() < 26) return std::nullopt;
      // A negative height marks rows stored from the top, so only its magnitude counts. Widening
      // before abs keeps INT32_MIN representable.
      return std::pair<int64_t, int64_t>{int32_t(le32(&b[18])), std::abs(int64_t(int32_t(le32(&b[22]))))};
    case ImageFormat::Jpeg: {
      // Starts after the two-byte SOI and hops from marker to marker until a frame header gives
      // the size.
      size_t i = 2;
      while (i + 4 <= b.size()) {
        if (b[i] != 0xFF) return std::nullopt;
        const uint8_t m = b[i + 1];
        // Extra 0xFF bytes may pad a marker, so step one byte and look again.
        if (m == 0xFF) {
          ++i;
          continue;
        }
        // SOI, TEM and the restart markers have no length field after them.
        if (m == 0xD8 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
          i += 2;
          continue;
        }
        const size_t len = be16(&b[i + 2]);
        // C0 to CF are frame headers, except C4 (Huffman tables), C8 (reserved) and CC (arithmetic
        // coding).
        const bool sof = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
        if (sof) {
          if (i + 9 > b.size()) return std::nullopt;
          // One byte of sample precision follows the length, then the height at 5 and the width at
          // 7.
          return std::pair<int64_t, int64_t>{be16(&b[i + 7]), be16(&b[i + 5])};
        }
        if (len < 2) return std::nullopt;
        // The length counts its own two bytes but not the marker's: a length of 16 moves on by 18.
        i += 2 + len;
      }
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

Status check_header(ImageFormat f, std::span<const uint8_t> b) {
  auto size = header_size(f, b);
  if (!size) return {};  // the decoder reports the broken header
  const auto [w, h] = *size;
  if (w > kMaxImageSide || h > kMaxImageSide || uint64_t(w) * uint64_t(h) * 4 > kMaxImageRgbaBytes)
    return fail(fmt::format("image too large ({} x {})", w, h));
  return {};
}

// stb_image's JPEG reader trusts the code counts of a Huffman table (DHT): more than 256 codes
// write past its tables. Every DHT segment is walked as stb reads it, wherever it stands, and a
// table with too many codes refuses the image.
Status check_jpeg_huffman_tables(std::span<const uint8_t> b) {
  for (size_t i = 0; i + 4 <= b.size(); ++i) {
    if (b[i] != 0xFF || b[i + 1] != 0xC4) continue;
    const size_t end = i + 2 + be16(&b[i + 2]);
    size_t p = i + 4;
    while (p < end && p < b.size()) {
      // Bytes past the end read as zero.
      uint32_t codes = 0;
      for (size_t k = p + 1; k <= p + 16 && k < b.size(); ++k) codes += b[k];
      if (codes > 256) return fail("bad DHT header");
      // A table is one id byte, 16 counts and one byte per code. With 12 codes it takes 29 bytes,
      // so a segment of length 31 holds just that table and p lands on end.
      p += 17 + codes;
    }
  }
  return {};
}

// stb_image grows its PNG data buffer to a chunk's stated length before reading the chunk, so a
// few bytes claiming a 2 GiB chunk allocate 2 GiB. Every chunk up to IEND must fit in the file.
Status check_png_chunks(std::span<const uint8_t> b) {
  size_t i = 8;
  while (i + 8 <= b.size()) {
    const uint64_t length = be32(&b[i]);
    // Length, type and CRC add 12 bytes to the data: a 13-byte IHDR at 8 takes 25, and the next
    // chunk starts at 33. The 64-bit length keeps the sum from wrapping.
    if (length + 12 > b.size() - i) return fail("PNG chunk runs past the end of the file");
    if (std::equal(b.begin() + std::ptrdiff_t(i + 4), b.begin() + std::ptrdiff_t(i + 8), "IEND")) break;
    i += 12 + length;
  }
  return {};
}

// stb_image's header read, after the checks that keep it inside its tables.
Result<std::pair<int, int>> stb_dimensions(ImageFormat format, std::span<const uint8_t> bytes) {
  // stb takes the length as an int.
  if (bytes.size() > size_t(INT32_MAX)) return fail("image file too large");
  if (format == ImageFormat::Jpeg)
    if (auto r = check_jpeg_huffman_tables(bytes); !r) return fail(r.error());
  int w = 0, h = 0, channels = 0;
  if (!stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels))
    return fail(stbi_failure_reason());
  return std::pair{w, h};
}

Result<DecodedImage> decode_stb(ImageFormat format, std::span<const uint8_t> bytes) {
  if (auto r = check_header(format, bytes); !r) return fail(r.error());
  // The chunk walk is done here and not in stb_dimensions, which also serves callers holding just
  // a prefix, where a chunk may be cut off.
  if (format == ImageFormat::Png)
    if (auto r = check_png_chunks(bytes); !r) return fail(r.error());
  auto size = stb_dimensions(format, bytes);
  if (!size) return fail(size.error());
  auto [w, h] = *size;
  if (auto r = check_size(w, h); !r) return fail(r.error());
  const auto* data = bytes.data();
  const int len = static_cast<int>(bytes.size());
  int channels = 0;
  // Asking for 4 channels makes stb expand grey or RGB, so the copy below can count on 4 bytes a
  // pixel; `channels` receives the file's own count.
  std::unique_ptr<stbi_uc, decltype(&stbi_image_free)> px(stbi_load_from_memory(data, len, &w, &h, &channels, 4),
                                                          &stbi_image_free);
  if (!px) return fail(stbi_failure_reason());
  // The load wrote w and h again and the copy is sized from them, so they are checked once more.
  if (auto r = check_size(w, h); !r) return fail(r.error());
  DecodedImage out;
  out.width = uint32_t(w);
  out.height = uint32_t(h);
  out.rgba.assign(px.get(), px.get() + size_t(w) * size_t(h) * 4);
  return out;
}

Result<DecodedImage> decode_webp(std::span<const uint8_t> bytes) {
  int w = 0, h = 0;
  if (!WebPGetInfo(bytes.data(), bytes.size(), &w, &h)) return fail("invalid WebP header");
  if (auto r = check_size(w, h); !r) return fail(r.error());
  DecodedImage out;
  out.width = uint32_t(w);
  out.height = uint32_t(h);
  out.rgba.resize(size_t(w) * size_t(h) * 4);
  // libwebp writes straight into the vector, which must have its full size by now.
  if (!WebPDecodeRGBAInto(bytes.data(), bytes.size(), out.rgba.data(), out.rgba.size(), w * 4))
    return fail("invalid WebP data");
  return out;
}

}  // namespace

Result<DecodedImage> decode_image_bytes(std::span<const uint8_t> bytes) {
  switch (sniff_image_format(bytes)) {
    case ImageFormat::Png:
      return decode_stb(ImageFormat::Png, bytes);
    case ImageFormat::Jpeg:
      return decode_stb(ImageFormat::Jpeg, bytes);
    case ImageFormat::Bmp:
      return decode_stb(ImageFormat::Bmp, bytes);
    case ImageFormat::WebP:
      return decode_webp(bytes);
    case ImageFormat::Unknown:
      break;
  }
  return fail("The image format could not be determined");
}

std::optional<std::pair<uint32_t, uint32_t>> image_header_dimensions(std::span<const uint8_t> bytes) {
  int w = 0, h = 0;
  switch (const ImageFormat format = sniff_image_format(bytes)) {
    case ImageFormat::Png:
    case ImageFormat::Jpeg:
    case ImageFormat::Bmp: {
      auto size = stb_dimensions(format, bytes);
      if (!size) return std::nullopt;
      std::tie(w, h) = *size;
      break;
    }
    case ImageFormat::WebP:
      if (!WebPGetInfo(bytes.data(), bytes.size(), &w, &h)) return std::nullopt;
      break;
    case ImageFormat::Unknown:
      return std::nullopt;
  }
  if (w <= 0 || h <= 0) return std::nullopt;
  return std::pair<uint32_t, uint32_t>{uint32_t(w), uint32_t(h)};
}

Status ImageDecodeBudget::charge(std::span<const uint8_t> encoded) {
  auto over = [&] {
    constexpr uint64_t kMiB = 1024 * 1024;
    return fail(budget_ % kMiB == 0 ? fmt::format("images decode to more than {} MiB", budget_ / kMiB)
                                    : fmt::format("images decode to more than {} bytes", budget_));
  };
  // Once over, the budget stays over: later images fail without their headers being read and
  // charged_ stops growing.
  if (over_) return over();
  const auto size = image_header_dimensions(encoded);
  if (!size || !check_size(int(size->first), int(size->second))) return {};
  // With a budget of 100 MiB, a first 4096 x 4096 image brings the total to 64 MiB and passes; a
  // second brings it to 128 MiB and fails.
  charged_ += uint64_t{size->first} * size->second * 4;
  if (charged_ <= budget_) return {};
  over_ = true;
  return over();
}

}  // namespace vv
