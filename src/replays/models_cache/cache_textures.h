#pragma once
// The texture table of the model and rig cache files: u32 T, then T entries of u32 L and L
// bytes of one encoded image (PNG or JPEG; readers tell them by content).
//
// Writing: CacheTextureWriter hands out table indices while the mesh records are laid out,
// encoding each distinct (image identity, keep-alpha) pair once, in order of first use. A
// VTMD0004 mesh asks with keep_alpha = (alpha_mode != 0), so one image used by an opaque and a
// translucent mesh is stored twice; the VTMD0003 and rig writers pass true for every image.
//
// Reading: CacheTextureTable keeps each entry's bytes and decodes an entry the first time a
// mesh names it, once, through the image decoder and its size caps. Every mesh naming one
// entry shares the decoded ModelTexture; an entry that does not decode, an index of -1 and
// one not below T give no texture. The whole table has one decode budget, checked from the
// entries' headers when it is read, before anything is decoded: a table over it fails the read
// and the file is rebuilt like a damaged one.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "src/core/atomic_file.h"
#include "src/core/binary_io.h"
#include "src/core/result.h"
#include "src/replays/models_cache/model_records.h"

namespace vv {

// keep_alpha gives PNG when some pixel's alpha is at most this.
inline constexpr uint8_t kCacheTextureAlphaLimit = 249;
inline constexpr int kCacheTextureJpegQuality = 88;
// Decoded RGBA of a whole texture table (the writers store at most 256 × 256 per image).
inline constexpr uint64_t kModelCacheImageBudget = uint64_t{256} << 20;

// With keep_alpha and some pixel's alpha at most 249: an 8-bit RGBA PNG. Otherwise an 8-bit RGB
// JPEG of quality 88 (alpha dropped). A pixel buffer shorter than width × height × 4 gives an
// empty blob, and so does an image the encoder refuses.
std::vector<uint8_t> encode_cache_texture(const platform::RgbaImage& image, bool keep_alpha);

class CacheTextureWriter {
 public:
  // The table index for `texture` stored with `keep_alpha`; -1 for no texture. The texture
  // must stay alive until the table is written.
  int32_t index_of(const ModelTexture& texture, bool keep_alpha);
  // u32 T and every entry.
  void write(BufferedSink& sink) const;
  size_t size() const { return blobs_.size(); }
  // Bytes of the largest entry (0 without entries).
  size_t largest_blob() const;

 private:
  std::vector<std::pair<const platform::RgbaImage*, bool>> keys_;
  std::vector<std::vector<uint8_t>> blobs_;
};

class CacheTextureTable {
 public:
  // Reads u32 T and the T entries. The table keeps views into the reader's bytes, which must
  // outlive it. "failed to fill whole buffer" when the bytes end inside the table (T is
  // checked against the bytes left before anything is reserved); "images decode to more than
  // {budget}" when the entries' headers add up to more than `image_budget`.
  static Result<CacheTextureTable> read(BinaryReader& reader, uint64_t image_budget = kModelCacheImageBudget);

  // The decoded entry, or none (see above).
  ModelTexture texture(int32_t index);
  uint32_t size() const { return static_cast<uint32_t>(blobs_.size()); }

 private:
  std::vector<std::span<const std::byte>> blobs_;
  std::vector<std::optional<ModelTexture>> decoded_;  // set once tried
};

}  // namespace vv
