/*
 * Feeds encoded images to decode_image_task and compares the pixels, or the exact error text, that
 * come back. The inputs are encoded at run time by stb_image_write and libwebp, written out as
 * byte arrays, or made by overwriting a few bytes of a good encoding. Tests that overwrite bytes
 * first assert that the untouched image decodes, so the refusal or change can be put down to those
 * bytes. Further tests charge images to an ImageDecodeBudget from their headers alone and run one
 * decode as a job on a BackendRuntime.
 */
#include <gtest/gtest.h>

#include <webp/encode.h>

#include <cstdlib>
#include <cstring>
#include <optional>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>

#include "src/api/image_decode.h"
#include "tests/support/image_kit/image_kit.h"

namespace vv {
namespace {

// px must hold w * h * comp bytes. The writer's return value is dropped, so a failed encode shows
// up only as an empty or short vector.
std::vector<uint8_t> write_with(int (*fn)(stbi_write_func*, void*, int, int, int, const void*), int w, int h, int comp,
                                const std::vector<uint8_t>& px) {
  std::vector<uint8_t> out;
  // stb may hand over the file in several pieces, so each call appends. The lambda has to convert
  // to a plain function pointer and cannot capture, which is why the vector travels through ctx.
  fn([](void* ctx, void* data, int size) {
        auto* o = static_cast<std::vector<uint8_t>*>(ctx);
        o->insert(o->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
      },
     &out, w, h, comp, px.data());
  return out;
}

// Of the three stb writers only PNG takes a row stride; w * comp means rows without padding, for
// example 2 pixels * 4 = 8 bytes. The wrapper gives it the signature that write_with expects.
int png_writer(stbi_write_func* f, void* c, int w, int h, int comp, const void* d) {
  return stbi_write_png_to_func(f, c, w, h, comp, d, w * comp);
}
// JPEG is lossy, so tests built on this writer check sizes, alpha or errors and not exact colours.
int jpg_writer(stbi_write_func* f, void* c, int w, int h, int comp, const void* d) {
  return stbi_write_jpg_to_func(f, c, w, h, comp, d, 90);
}
int bmp_writer(stbi_write_func* f, void* c, int w, int h, int comp, const void* d) {
  return stbi_write_bmp_to_func(f, c, w, h, comp, d);
}

// 2 x 1 RGBA, 16 bits a sample: (ffff, 8000, 0000, 4000), (0000, 0000, ffff, ffff).
const std::vector<uint8_t> kPng16 = {137,80,78,71,13,10,26,10,0,0,0,13,73,72,68,82,0,0,0,2,0,0,0,1,16,6,0,0,0,164,178,163,201,0,0,0,21,73,68,65,84,120,156,99,248,255,191,129,129,129,193,129,1,4,254,3,1,0,50,104,6,187,190,252,82,18,0,0,0,0,73,69,78,68,174,66,96,130};
// A valid header claiming 60,000 x 60,000 pixels.
const std::vector<uint8_t> kHugePng = {137,80,78,71,13,10,26,10,0,0,0,13,73,72,68,82,0,0,234,96,0,0,234,96,8,6,0,0,0,128,210,117,66,0,0,0,11,73,68,65,84,120,156,99,96,128,1,0,0,10,0,1,127,128,116,94,0,0,0,0,73,69,78,68,174,66,96,130};
// The data holds NUL bytes, so callers pass the length, 43, by hand; sizeof would also count the
// terminator. The literal is split before D because D is a hex digit and would otherwise be read
// as part of the \x02 escape.
const char kGif[] =
    "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00"
    "\x01\x00\x00\x02\x02" "D\x01\x00;";

std::vector<uint8_t> bytes_of(const char* s, size_t n) { return {s, s + n}; }

TEST(ImageDecode, DecodesTheFourFormatsToStraightRgba) {
  // Premultiplying would turn the second pixel's green from 255 into 0 and the first pixel's red
  // from 255 into 128, so comparing with px catches it.
  const std::vector<uint8_t> px = {255, 0, 0, 128, 0, 255, 0, 0};  // 2 x 1, half and fully transparent
  {
    auto r = decode_image_task("hero_1", write_with(png_writer, 2, 1, 4, px));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->texture_key, "hero_1");
    EXPECT_EQ(r->rgba, px) << "alpha kept, colours not premultiplied";
  }
  {
    // Each 16-bit sample comes back as its high byte: 0x8000 gives 128 and 0x4000 gives 64.
    auto r = decode_image_task("p16", kPng16);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->rgba, (std::vector<uint8_t>{255, 128, 0, 64, 0, 0, 255, 255}));
  }
  {
    // JPEG carries no alpha, so every fourth output byte has to be filled in as 255.
    const std::vector<uint8_t> rgb(3 * 8 * 8, 200);
    auto r = decode_image_task("j", write_with(jpg_writer, 8, 8, 3, rgb));
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->rgba.size(), 8u * 8 * 4);
    for (size_t i = 3; i < r->rgba.size(); i += 4) ASSERT_EQ(r->rgba[i], 255);
  }
  {
    // BMP stores pixels as blue, green, red; getting 10, 20, 30 back shows that the order was
    // restored.
    auto r = decode_image_task("b", write_with(bmp_writer, 1, 1, 3, {10, 20, 30}));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->rgba, (std::vector<uint8_t>{10, 20, 30, 255}));
  }
  {
    uint8_t* out = nullptr;
    // The stride is 2 pixels * 4 = 8 bytes. libwebp allocates the output, so it is copied into a
    // vector and released with WebPFree.
    const size_t n = WebPEncodeLosslessRGBA(px.data(), 2, 1, 8, &out);
    ASSERT_GT(n, 0u);
    std::vector<uint8_t> webp(out, out + n);
    WebPFree(out);
    auto r = decode_image_task("w", webp);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->width, 2u);
    EXPECT_EQ(r->height, 1u);
    // Only the first pixel is compared: libwebp's simple lossless encoder may change the colour of
    // pixels whose alpha is 0, as the second one's is.
    EXPECT_EQ(r->rgba[3], 128);
    EXPECT_EQ(r->rgba[0], 255);
  }
}

TEST(ImageDecode, RefusesOtherBytesWithTheKeyInTheText) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"gif", bytes_of(kGif, 43)},
      {"html", bytes_of("<html><body>404</body></html>", 29)},
      {"empty", {}},
      {"truncated png", std::vector<uint8_t>(kPng16.begin(), kPng16.begin() + 20)},
  };
  for (const auto& c : cases) {
    auto r = decode_image_task("item_5", c.bytes);
    ASSERT_FALSE(r) << c.name;
    EXPECT_TRUE(r.error().starts_with("Image decode failed for item_5: ")) << r.error();
  }
  EXPECT_EQ(sniff_image_format(bytes_of(kGif, 43)), ImageFormat::Unknown);
}

// As RGBA this image would need 60,000 * 60,000 * 4 bytes, about 14.4 GB. The file has 11 bytes of
// compressed data, and the error quotes the size given in the header.
TEST(ImageDecode, RefusesAHugeImageFromItsHeader) {
  auto r = decode_image_task("avatar_1", kHugePng);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Image decode failed for avatar_1: image too large (60000 x 60000)");
}

TEST(ImageDecode, RefusesAJpegHuffmanTableWithTooManyCodes) {
  const std::vector<uint8_t> px(8 * 8 * 4, 200);
  const std::vector<uint8_t> good = write_with(jpg_writer, 8, 8, 4, px);
  ASSERT_TRUE(decode_image_task("ok", good));
  // The first table's sixteen code counts raised to 17 each: 272 codes, more than a table holds.
  std::vector<uint8_t> bad = good;
  // A DHT segment starts with two marker bytes, two length bytes and one table id, so the counts
  // sit at dht + 5 to dht + 20. If no marker is found, dht stops at the last byte and the
  // assertion below fails before anything is overwritten.
  size_t dht = 0;
  while (dht + 1 < bad.size() && !(bad[dht] == 0xFF && bad[dht + 1] == 0xC4)) ++dht;
  ASSERT_LT(dht + 21, bad.size());
  for (size_t k = 0; k < 16; ++k) bad[dht + 5 + k] = 17;
  auto r = decode_image_task("hero_2", bad);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Image decode failed for hero_2: bad DHT header");
}

TEST(ImageDecode, RefusesAPngChunkLongerThanTheFile) {
  const std::vector<uint8_t> px(4 * 4 * 4, 90);
  const std::vector<uint8_t> good = write_with(png_writer, 4, 4, 4, px);
  ASSERT_TRUE(decode_image_task("ok", good));
  // The IDAT chunk (right after the 25-byte IHDR chunk) claims 2 GiB.
  std::vector<uint8_t> bad = good;
  // The 8-byte signature and the 25-byte IHDR chunk end at 33. The big-endian length follows at 33
  // to 36 and the chunk type at 37 to 40.
  ASSERT_EQ(std::string(bad.begin() + 37, bad.begin() + 41), "IDAT");
  bad[33] = 0x80;
  bad[34] = bad[35] = bad[36] = 0;
  auto r = decode_image_task("hero_3", bad);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Image decode failed for hero_3: PNG chunk runs past the end of the file");
}

TEST(ImageDecode, FileBudgetChargesHeadersBeforeDecodingAndStaysRefused) {
  const std::vector<uint8_t> px(8 * 4 * 4, 77);
  const std::vector<uint8_t> png = write_with(png_writer, 8, 4, 4, px);        // 128 bytes of RGBA
  const std::vector<uint8_t> jpeg = write_with(jpg_writer, 8, 4, 4, px);       // 128
  const std::vector<uint8_t> bmp = write_with(bmp_writer, 8, 4, 4, px);        // 128
  std::vector<uint8_t> webp_bytes;
  {
    uint8_t* out = nullptr;
    const size_t n = WebPEncodeLosslessRGBA(px.data(), 8, 4, 32, &out);
    webp_bytes.assign(out, out + n);
    WebPFree(out);
  }
  const std::vector<uint8_t>& webp = webp_bytes;
  EXPECT_EQ(image_header_dimensions(jpeg), (std::pair<uint32_t, uint32_t>{8, 4}));
  EXPECT_EQ(image_header_dimensions(webp), (std::pair<uint32_t, uint32_t>{8, 4}));
  EXPECT_FALSE(image_header_dimensions(bytes_of(kGif, 43)));

  // Each image is 8 * 4 * 4 = 128 bytes, so the four fill the budget exactly. Reaching the limit
  // is allowed; only going past it is refused.
  ImageDecodeBudget budget(4 * 128);
  for (const auto* image : {&png, &jpeg, &bmp, &webp}) EXPECT_TRUE(budget.charge(*image));
  // Nothing is charged for what the decoder refuses from the header alone.
  EXPECT_TRUE(budget.charge(kHugePng));
  EXPECT_TRUE(budget.charge(bytes_of(kGif, 43)));
  EXPECT_TRUE(budget.charge({}));
  EXPECT_EQ(budget.charged(), 4u * 128);
  const Status over = budget.charge(png);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "images decode to more than 512 bytes");
  // This GIF was accepted at no cost a few lines earlier. It fails now because the first refusal
  // sticks, whatever the later image would cost.
  const Status after = budget.charge(bytes_of(kGif, 43));
  ASSERT_FALSE(after) << "a refused file stays refused";
  EXPECT_EQ(after.error(), "images decode to more than 512 bytes");

  // Headers alone count: 40 images of 4096 x 4096 are 2,560 MiB however few bytes they take.
  ImageDecodeBudget hero(uint64_t{512} << 20);
  const std::vector<uint8_t> bomb = testkit::png_header_only(4096, 4096);
  Status last;
  int charged = 0;
  // The failing call still runs ++charged before the loop tests last again, so the count includes
  // the refused image. Eight images of 64 MiB reach 512 MiB exactly and the ninth goes over.
  for (int i = 0; i < 40 && last; ++i, ++charged) last = hero.charge(bomb);
  ASSERT_FALSE(last);
  EXPECT_EQ(last.error(), "images decode to more than 512 MiB");
  EXPECT_EQ(charged, 9) << "the ninth 64 MiB image passes 512 MiB";
}

// Frees 512 KiB of heap filled with `byte`, where the next allocations are likely to land. A
// small block freed last keeps the run from going back to the system.
void leave_freed_heap_filled_with(uint8_t byte) {
  std::vector<uint8_t*> blocks;
  for (int i = 0; i < 8; ++i) {
    auto* b = static_cast<uint8_t*>(std::malloc(64 * 1024));
    std::memset(b, byte, 64 * 1024);
    // Without this the compiler may drop the memset, since the block is freed without being read.
    asm volatile("" : : "r"(b) : "memory");  // keeps the fill
    blocks.push_back(b);
  }
  void* guard = std::malloc(64);
  for (auto* b : blocks) std::free(b);
  std::free(guard);
}

// Decodes the same damaged bytes over differently filled freed memory. Success and failure are
// both accepted, but the outcome must be the same for each fill; a difference would mean that old
// heap contents had reached the result.
TEST(ImageDecode, JpegScanNamingAnUndefinedHuffmanTableDoesNotReadOldHeapBytes) {
  const std::vector<uint8_t> px(8 * 8 * 4, 120);
  const std::vector<uint8_t> good = write_with(jpg_writer, 8, 8, 4, px);
  ASSERT_TRUE(decode_image_task("ok", good));
  // The scan's third component reads AC table 3, which no DHT segment defines.
  std::vector<uint8_t> bad = good;
  size_t sos = 0;
  while (sos + 1 < bad.size() && !(bad[sos] == 0xFF && bad[sos + 1] == 0xDA)) ++sos;
  // After the marker and length, sos + 4 holds the component count, followed by an id byte and a
  // table byte per component. The third table byte is therefore at sos + 10.
  ASSERT_LT(sos + 10, bad.size());
  ASSERT_EQ(bad[sos + 4], 3) << "three components";
  ASSERT_EQ(bad[sos + 10], 0x11);
  // The high half of the byte picks the DC table and the low half the AC table, so 0x11 to 0x13
  // leaves DC table 1 in place and changes AC from 1 to 3.
  bad[sos + 10] = 0x13;
  std::optional<Result<DecodedImage>> first;
  for (const uint8_t fill : std::initializer_list<uint8_t>{0x00, 0xAB, 0xFF, 0x37}) {
    leave_freed_heap_filled_with(fill);
    auto r = decode_image_task("hero_4", bad);
    if (!first) {
      first = r;
      continue;
    }
    ASSERT_EQ(bool(r), bool(*first)) << "fill " << int(fill) << ": " << (r ? "decoded" : r.error());
    if (r) {
      EXPECT_EQ(r->rgba, (*first)->rgba) << "fill " << int(fill);
    } else {
      EXPECT_EQ(r.error(), first->error()) << "fill " << int(fill);
    }
  }
}

TEST(ImageDecode, RunsOnTheBlockingPool) {
  BackendRuntime rt;
  // Starts as a failure with its own text, so a job that never stored its result could not pass
  // the check on the error below.
  Result<DecodedImage> got = fail("unset");
  BackendRuntime::block_on([](BackendRuntime& rt, Result<DecodedImage>& out) -> asio::awaitable<void> {
    out = co_await run_decode_image_job(rt, "k", {});
  }(rt, got));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "Image decode failed for k: The image format could not be determined");
}

}  // namespace
}  // namespace vv
