#pragma once
// A document's buffer files, opened once, and the raw bytes of one accessor read from them or
// from the GLB BIN chunk. Accessors are read on demand by seek and read; one GltfBufferFiles is
// used by one thread at a time.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "src/core/result.h"
#include "src/gltf/gltf_budget.h"
#include "src/gltf/gltf_document.h"

namespace vv::gltf {

// An open, read-only regular file; closed when dropped.
class GltfBufferFile {
 public:
  // The system's error text when the file cannot be opened or is not a regular file.
  static Result<GltfBufferFile> open(const std::filesystem::path& path);
  GltfBufferFile(GltfBufferFile&& other) noexcept;
  GltfBufferFile& operator=(GltfBufferFile&& other) noexcept;
  GltfBufferFile(const GltfBufferFile&) = delete;
  GltfBufferFile& operator=(const GltfBufferFile&) = delete;
  ~GltfBufferFile();

  uint64_t size() const { return size_; }
  int fd() const { return fd_; }

 private:
  GltfBufferFile(int fd, uint64_t size) : fd_(fd), size_(size) {}
  int fd_ = -1;
  uint64_t size_ = 0;
};

struct GltfBufferFiles {
  // One entry per buffer in document order: the open file of a buffer with a URI, none for a
  // buffer without one (the GLB BIN chunk).
  std::vector<std::optional<GltfBufferFile>> files;
  // Accessors read so far (from files or the BIN chunk); tests count reads with it.
  uint64_t accessor_reads = 0;
  // What this reading of the file may still take (gltf_budget.h).
  GltfAllowance budget;
};

// Opens every buffer file of the document, its URI resolved with resolve_gltf_uri. The first
// that cannot be opened fails the call with "Failed opening glTF buffer {path}: {reason}" and
// closes those opened so far; a URI that names no file inside `dir` fails the same way, and so
// does a file shorter than the buffer's byteLength ("buffer of {n} bytes is longer than the
// file's {m}"). A GLB whose buffer is longer than its BIN chunk fails with "GLB buffer of {n}
// bytes is longer than its BIN chunk of {m}". The reading takes from `budget`.
Result<GltfBufferFiles> load_gltf_buffer_file(const GltfDocument& doc, const std::filesystem::path& dir,
                                              const GltfBudget& budget = kWorldGltfBudget);

// The failure texts of an accessor read: seek and read failures carry the system's text ("failed
// to fill whole buffer" for a file too short), the other two are fixed.
struct AccessorReadTexts {
  std::string_view seek_failed;
  std::string_view read_failed;
  std::string_view missing_bin;
  std::string_view out_of_bounds;
};
inline constexpr AccessorReadTexts kBufferReadTexts{"Buffer seek failed: {}", "Buffer read failed: {}",
                                                    "Missing embedded GLB bin blob", "GLB buffer read out of bounds"};
inline constexpr AccessorReadTexts kAccessorReadTexts{"Accessor seek failed: {}", "Accessor read failed: {}",
                                                      "Missing embedded GLB blob", "Accessor read out of bounds"};

struct GltfAccessorBytes {
  std::vector<uint8_t> bytes;
  size_t stride = 0;  // element i starts at byte i * stride
};

// Element size = component size x component count. Count 0 gives no bytes; no buffer view gives
// count x element size zero bytes; otherwise the bytes at view offset + accessor offset, length
// element size + stride x (count - 1), the stride being the view's byteStride when it is not
// below the element size, else the element size. The range is checked against the file's size
// or the BIN chunk, and the bytes taken from the files' budget, before anything is allocated.
Result<GltfAccessorBytes> gltf_accessor_bytes(const GltfDocument& doc, GltfBufferFiles& files, size_t accessor,
                                              const AccessorReadTexts& texts = kBufferReadTexts);

// The same range check without reading, for readers that give defaults without touching the
// bytes: a range beyond the file or the BIN chunk fails with the texts of a read.
Status check_gltf_accessor_range(const GltfDocument& doc, const GltfBufferFiles& files, size_t accessor,
                                 const AccessorReadTexts& texts = kBufferReadTexts);

// The bytes of a whole buffer view (an image stored in the GLB or a buffer file), checked and
// read like an accessor's with the "Buffer ..." texts; a view longer than `max_bytes` fails with
// "buffer view larger than {max_bytes} bytes" before anything is read. Its bytes are taken from
// the budget.
Result<std::vector<uint8_t>> gltf_buffer_view_bytes(const GltfDocument& doc, GltfBufferFiles& files, size_t view,
                                                    uint64_t max_bytes);

}  // namespace vv::gltf
