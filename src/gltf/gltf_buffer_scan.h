#pragma once
// The pass over a glTF's JSON text before the reader sees it: every buffer's "uri" and
// "byteLength" are replaced by a one-byte stub, so that the reader never opens a buffer file,
// and the buffers' own URIs and lengths are kept for the document.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/result.h"

namespace vv::gltf {

struct BufferEdit {
  size_t begin = 0;
  size_t end = 0;  // == begin for an insertion
  std::string text;
};

// One pass over the JSON text: refuses nesting deeper than `max_depth`, and plans the
// edits that replace every buffer's "uri" and "byteLength" by the stub. The buffers' own URIs
// (JSON-decoded; none when absent or not a string) and byte lengths (none when absent or not a
// whole number) come back in buffer order. Keys are compared as written; an escaped key reaches
// the reader unchanged and fails there, never the file system.
struct BufferScan {
  std::vector<BufferEdit> edits;
  std::vector<std::optional<std::string>> uris;
  std::vector<std::optional<uint64_t>> lengths;
};

Result<BufferScan> scan_buffers(std::string_view s, int max_depth);

// `s` with the edits made (in the order of their positions).
std::string apply_edits(std::string_view s, std::vector<BufferEdit> edits);

}  // namespace vv::gltf
