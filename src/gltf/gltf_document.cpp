// Sections:
//   The buffer scan
//   The reader
//   GLB
//   Validation
//   Loading

#include "src/gltf/gltf_document.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "src/core/atomic_file.h"
#include "src/core/text.h"

namespace vv::gltf {

// ---- The buffer scan ----

namespace {

// Every buffer reaches the glTF reader as this one byte, so that it never opens a buffer file
// itself; the document keeps the buffer's own URI.
constexpr std::string_view kStubBufferUri = "\"data:application/octet-stream;base64,AA==\"";

// Both offsets count bytes in the original JSON text, never in the edited output, so edits can be
// planned in whatever order the scan meets them. Edits of one scan do not overlap, which
// apply_edits depends on.
struct Edit {
  size_t begin = 0;
  size_t end = 0;  // == begin for an insertion
  std::string text;
};

// One pass over the JSON text: refuses nesting deeper than kMaxGltfJsonDepth, and plans the
// edits that replace every buffer's "uri" and "byteLength" by the stub. The buffers' own URIs
// (JSON-decoded; none when absent or not a string) and byte lengths (none when absent or not a
// whole number) come back in buffer order. Keys are compared as written; an escaped key reaches
// the reader unchanged and fails there, never the file system.
struct BufferScan {
  // Offsets refer to the exact text handed to scan_buffers, so apply_edits must be given that same
  // text.
  std::vector<Edit> edits;
  // Parallel to `lengths`: entry b of both belongs to element b of the root's "buffers" array, and
  // parse_json pairs them with the model's buffers by that index.
  std::vector<std::optional<std::string>> uris;
  std::vector<std::optional<uint64_t>> lengths;
};

// A single loop walks the text with an explicit stack of open containers instead of recursion, so
// hostile nesting costs no call stack. It checks only the grammar it needs to find its way; strict
// JSON checking is left to the reader, which parses the edited text afterwards.
Result<BufferScan> scan_buffers(std::string_view s) {
  // The role records where a container sits: Root is the top-level object, BufferList its
  // "buffers" array, Buffer an object directly in that array. A "uri" anywhere else, such as in an
  // image, sits in an Other frame and is left alone.
  enum class Role { Other, Root, BufferList, Buffer };
  struct Frame {
    char kind = '{';
    Role role = Role::Other;
    // Tells a key from a string value inside an object; arrays ignore it. It is cleared when a key
    // is read and set again by value_done.
    bool expect_key = true;
    // A view into the scanned text, escapes not decoded; it stays current until the next key, so
    // value_done knows which member just ended.
    std::string_view key;
    size_t open = 0;
    bool empty = true;
    bool has_uri = false;
  };
  BufferScan out;
  std::vector<Frame> stack;
  std::vector<std::optional<std::string>> uris;
  std::vector<std::optional<uint64_t>> lengths;
  size_t i = 0;
  const size_t n = s.size();
  auto skip_ws = [&] {
    while (i < n && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  };
  // A backslash skips the character after it, so an escaped quote does not end the string. A
  // backslash as the last character pushes i past n, which the loop test still handles as
  // unterminated.
  auto scan_string = [&]() -> bool {  // at '"'; leaves i after the closing quote
    ++i;
    while (i < n) {
      const char c = s[i++];
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        return true;
      }
    }
    return false;
  };
  // A value starts at i inside the top frame (or at the top level).
  auto value_role = [&](char opening) -> Role {
    // Runs before the new frame is pushed, so the top of the stack is the parent. With no parent
    // only an object can be the root; a top-level array gets Other and no buffers are found in it.
    if (stack.empty()) return opening == '{' ? Role::Root : Role::Other;
    const Frame& f = stack.back();
    if (f.role == Role::Root && f.key == "buffers" && opening == '[') return Role::BufferList;
    if (f.role == Role::BufferList && opening == '{') return Role::Buffer;
    return Role::Other;
  };
  // Called once a complete scalar or container value [begin, end) of the top frame is known.
  auto value_done = [&](size_t begin, size_t end) {
    if (stack.empty()) return;
    Frame& f = stack.back();
    f.empty = false;
    if (f.role == Role::BufferList) {
      // Objects got their entry when their brace opened. Any other element, such as the 7 in [7,
      // {}], still needs an empty entry here, or the later buffers would shift down by one index.
      if (begin < end && s[begin] != '{') {  // not an object: no URI, no length
        uris.emplace_back();
        lengths.emplace_back();
      }
    } else if (f.role == Role::Buffer) {
      if (f.key == "uri") {
        f.has_uri = true;
        // The whole value is replaced whatever its type, even an object or array. Containers
        // inside a buffer have role Other and plan no edits of their own, so no edit can fall
        // within this range.
        out.edits.push_back({begin, end, std::string(kStubBufferUri)});
        std::optional<std::string> uri;
        if (s[begin] == '"') {
          const auto v = nlohmann::json::parse(s.substr(begin, end - begin), nullptr, false);
          if (v.is_string()) uri = v.get<std::string>();
        }
        uris.back() = std::move(uri);
      } else if (f.key == "byteLength") {
        // The declared length must agree with the stub's single byte, or the reader would find the
        // data shorter than promised; the real value is kept in `lengths`.
        out.edits.push_back({begin, end, "1"});
        const auto v = nlohmann::json::parse(s.substr(begin, end - begin), nullptr, false);
        // Only a non-negative integer literal counts: 12 gives 12, while -12, 12.0 and "12" give
        // none, and parse_json then refuses the document.
        lengths.back() = v.is_number_unsigned() ? std::optional<uint64_t>(v.get<uint64_t>()) : std::nullopt;
      }
    }
    // Finishing a member's value, not reading the comma, is what makes the next string a key.
    if (f.kind == '{') f.expect_key = true;
  };

  skip_ws();
  while (i < n) {
    const char c = s[i];
    if (c == '{' || c == '[') {
      const Role role = value_role(c);
      // Tested before the push, so 64 open containers are accepted and the opening of a 65th is
      // refused.
      if (stack.size() >= static_cast<size_t>(kMaxGltfJsonDepth))
        return fail(fmt::format("JSON nested deeper than {} levels", kMaxGltfJsonDepth));
      if (role == Role::BufferList) {
        // A repeated "buffers" array starts the lists afresh, so they describe the last array
        // only. Edits planned for the earlier one remain, so its URIs are stubbed too.
        uris.clear();
        lengths.clear();
      }
      if (role == Role::Buffer) {
        // The entry has to exist before the members are read, since value_done writes to the last
        // entry. Buffers cannot nest, so the last entry is the open buffer's.
        uris.emplace_back();
        lengths.emplace_back();
      }
      stack.push_back({c, role, true, {}, i, true, false});
      ++i;
    } else if (c == '}' || c == ']') {
      // A closing bracket with nothing open, or of the other kind than the innermost open one,
      // ends the scan.
      if (stack.empty() || (c == '}') != (stack.back().kind == '{')) return fail("malformed JSON");
      // Copied because the pop destroys it, and the pop has to come first so that value_done sees
      // the parent on top.
      const Frame f = stack.back();
      stack.pop_back();
      // A buffer without a URI gets the stub inserted just after its brace: {"byteLength":4} gains
      // "uri":…, before "byteLength", while {} gets no trailing comma, which would be invalid
      // JSON.
      if (f.role == Role::Buffer && !f.has_uri)
        out.edits.push_back({f.open + 1, f.open + 1, fmt::format("\"uri\":{}{}", kStubBufferUri, f.empty ? "" : ",")});
      ++i;
      value_done(f.open, i);
      // The top-level value is complete. Whatever follows is not scanned, but apply_edits copies
      // it through, so the reader still sees it.
      if (stack.empty()) break;
    } else if (c == '"') {
      const size_t begin = i;
      if (!scan_string()) return fail("malformed JSON: unterminated string");
      if (!stack.empty() && stack.back().kind == '{' && stack.back().expect_key) {
        // i is already past the closing quote, so subtracting 2 drops both quotes: for "uri"
        // starting at 10, i is 15 and the key has 3 characters.
        stack.back().key = s.substr(begin + 1, i - begin - 2);
        stack.back().expect_key = false;
        skip_ws();
        if (i >= n || s[i] != ':') return fail("malformed JSON: missing ':'");
        ++i;
      } else {
        value_done(begin, i);
        if (stack.empty()) break;
      }
    } else if (c == ',') {
      // Commas are skipped without checking their place; a stray one is left for the reader's
      // parser to refuse.
      ++i;
    } else {
      // A number or literal: up to the next delimiter.
      const size_t begin = i;
      while (i < n && !std::strchr(",}] \t\r\n", s[i])) ++i;
      // Reached on a NUL byte, because strchr also matches the terminator of its delimiter string.
      // Without this exit the loop would never advance.
      if (i == begin) return fail("malformed JSON");
      value_done(begin, i);
      if (stack.empty()) break;
    }
    skip_ws();
  }
  // Text that ends with containers still open also arrives here and counts as scanned; the reader
  // then fails on the truncated JSON.
  out.uris = std::move(uris);
  out.lengths = std::move(lengths);
  return out;
}

// Copies the text between edits and puts each replacement in place. Sorting is needed because a
// missing URI is planned when the buffer's brace closes, after the edit of its "byteLength", yet
// belongs before it.
std::string apply_edits(std::string_view s, std::vector<Edit> edits) {
  std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
  std::string out;
  out.reserve(s.size() + edits.size() * kStubBufferUri.size());
  size_t at = 0;
  for (const auto& e : edits) {
    out.append(s.substr(at, e.begin - at));
    out.append(e.text);
    // Skips the replaced text; for an insertion end equals begin, so nothing is dropped.
    at = e.end;
  }
  out.append(s.substr(at));
  return out;
}

// ---- The reader ----

// The reader may touch no file: buffers arrive as stubs, images are left unread.
bool no_file_exists(const std::string&, void*) { return false; }
std::string same_path(const std::string& p, void*) { return p; }
// Fails any attempt of the reader to load a file, which is what keeps loading limited to the
// document itself.
bool refuse_read(std::vector<unsigned char>*, std::string* err, const std::string&, void*) {
  if (err) *err = "external files are read by the world glTF layer";
  return false;
}
bool refuse_write(std::string* err, const std::string&, const std::vector<unsigned char>&, void*) {
  if (err) *err = "writing is not supported";
  return false;
}
// Reports success so that undecoded images do not fail the document.
bool skip_image(tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int, void*) {
  return true;
}

// Folds the reader's multi-line message into one line: "a\n\n b\n" becomes "a; b". A message with
// nothing but blank lines gets a fixed text, so a failure never has an empty reason.
std::string reader_error(std::string err) {
  std::string out;
  size_t start = 0;
  while (start < err.size()) {
    size_t end = err.find('\n', start);
    if (end == std::string::npos) end = err.size();
    const std::string_view line = trim_white_space(std::string_view(err).substr(start, end - start));
    if (!line.empty()) {
      if (!out.empty()) out += "; ";
      out += line;
    }
    start = end + 1;
  }
  return out.empty() ? std::string("the glTF reader failed") : out;
}

Result<GltfDocument> parse_json(std::string_view json, std::optional<std::vector<uint8_t>> bin) {
  // Comes before the reader so that the depth cap applies before its parser sees the text.
  auto scan = scan_buffers(json);
  if (!scan) return fail(scan.error());
  const std::string text = apply_edits(json, std::move(scan->edits));
  // The reader takes the length as an unsigned int, so a longer text would be cut by the cast
  // below. It is measured after the edits because they can make the text grow.
  if (text.size() > UINT_MAX) return fail("glTF JSON too large");

  tinygltf::TinyGLTF reader;
  reader.SetImageLoader(&skip_image, nullptr);
  reader.SetFsCallbacks({&no_file_exists, &same_path, &refuse_read, &refuse_write, nullptr});
  GltfDocument doc;
  std::string err, warn;
  bool ok = false;
  // An exception from the reader becomes an ordinary failure: ok stays false and its message
  // replaces err.
  try {
    ok = reader.LoadASCIIFromString(&doc.model, &err, &warn, text.data(), static_cast<unsigned int>(text.size()), "",
                                    tinygltf::REQUIRE_VERSION);
  } catch (const std::exception& e) {
    err = e.what();
  }
  if (!ok) return fail(reader_error(std::move(err)));
  // Scan and reader can disagree, for instance when "buffers" is written with an escape that only
  // the reader decodes. Pairing by index is meaningless then, so the document is refused.
  if (doc.model.buffers.size() != scan->uris.size()) return fail("glTF buffers could not be read");
  for (size_t b = 0; b < doc.model.buffers.size(); ++b) {
    auto& buffer = doc.model.buffers[b];
    buffer.uri = scan->uris[b].value_or("");
    // Swapping with an empty vector releases the stub's storage, which clear() would keep.
    std::vector<unsigned char>().swap(buffer.data);
    if (!scan->lengths[b]) return fail(fmt::format("buffer {} has no whole-number byteLength", b));
    doc.buffer_lengths.push_back(*scan->lengths[b]);
  }
  // Must precede validation, which refuses a negative mode; glTF's default mode is triangles.
  for (auto& mesh : doc.model.meshes)
    for (auto& p : mesh.primitives)
      if (p.mode < 0) p.mode = TINYGLTF_MODE_TRIANGLES;
  if (auto ok_doc = validate_gltf_document(doc.model); !ok_doc) return fail(ok_doc.error());
  doc.glb_bin = std::move(bin);
  return doc;
}

// ---- GLB ----

uint32_t le32(const char* p) {
  // Unsigned bytes keep values of 0x80 and above from sign-extending, and building the number by
  // shifts works at any alignment and host byte order: 02 01 00 00 gives 258.
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return uint32_t(u[0]) | uint32_t(u[1]) << 8 | uint32_t(u[2]) << 16 | uint32_t(u[3]) << 24;
}

// Chunk types as le32 reads them: the bytes 4A 53 4F 4E are ASCII "JSON", and 42 49 4E 00 are
// "BIN" with a zero byte.
constexpr uint32_t kChunkJson = 0x4E4F534A;
constexpr uint32_t kChunkBin = 0x004E4942;

// Expects the "glTF" magic to have been matched by parse_gltf_document. Lengths are widened to 64
// bits so that the sums in the bounds checks cannot wrap.
Result<GltfDocument> parse_glb(std::string_view b) {
  // 12 bytes of file header plus the 8-byte header of the first chunk; the fixed-offset reads
  // below rely on it.
  if (b.size() < 20) return fail("GLB file too short");
  if (le32(b.data() + 4) != 2) return fail(fmt::format("GLB version {} is not 2", le32(b.data() + 4)));
  const uint64_t total = le32(b.data() + 8);
  if (total > b.size() || total < 20) return fail("GLB length does not match the file");
  // Bytes beyond the declared length are ignored, and later bounds are measured against that
  // length.
  b = b.substr(0, total);
  const uint64_t json_len = le32(b.data() + 12);
  if (le32(b.data() + 16) != kChunkJson) return fail("GLB does not start with a JSON chunk");
  if (20 + json_len > b.size()) return fail("GLB JSON chunk out of bounds");
  const std::string_view json = b.substr(20, json_len);
  std::optional<std::vector<uint8_t>> bin;
  // Chunks start on 4-byte boundaries, so the end is rounded up: a JSON length of 5 ends at 25 and
  // the next chunk is sought at 28.
  uint64_t at = (20 + json_len + 3) & ~uint64_t{3};
  // Fewer than 8 bytes left cannot hold a chunk header and are ignored. Rounding may also put `at`
  // slightly past the end, which this test covers.
  while (at + 8 <= b.size()) {
    const uint64_t len = le32(b.data() + at);
    const uint32_t type = le32(b.data() + at + 4);
    if (at + 8 + len > b.size()) return fail("GLB chunk out of bounds");
    if (type == kChunkBin) {
      const auto* p = reinterpret_cast<const uint8_t*>(b.data() + at + 8);
      // Copied, so the document does not depend on the caller's bytes. The first BIN chunk wins,
      // and one of length 0 gives an empty vector rather than none.
      bin.emplace(p, p + len);
      break;
    }
    // Chunks of other types are stepped over; each step moves at least 8 bytes, so the walk ends.
    at = (at + 8 + len + 3) & ~uint64_t{3};
  }
  return parse_json(json, std::move(bin));
}

// ---- Validation ----

void check_index(std::vector<std::string>& errors, std::string_view what, size_t owner, std::string_view field,
                 int64_t index, size_t size, bool optional = true) {
  // tinygltf marks an absent index with -1. Other negative numbers are refused even for optional
  // fields, as is -1 when the field is required.
  if (optional && index == -1) return;
  if (index < 0 || static_cast<uint64_t>(index) >= size)
    errors.push_back(fmt::format("{} {} names {} {} of {}", what, owner, field, index, size));
}

// The callers list 0 among the allowed lengths, so an absent property passes and code reading
// these vectors must cope with empty ones.
bool has_length(const std::vector<double>& v, std::initializer_list<size_t> allowed) {
  return std::find(allowed.begin(), allowed.end(), v.size()) != allowed.end();
}

// A node that is its own ancestor: iterative depth-first search over the child lists.
std::optional<size_t> node_in_cycle(const tinygltf::Model& m) {
  // Child indices are used unchecked below, so this may run only after every node's children were
  // found in range. For 0→1→0 it returns 0; two parents sharing one child is no cycle and passes.
  const size_t n = m.nodes.size();
  std::vector<uint8_t> state(n, 0);  // 0 unseen, 1 on the path, 2 finished
  std::vector<std::pair<size_t, size_t>> path;  // node, next child position
  for (size_t root = 0; root < n; ++root) {
    if (state[root]) continue;
    path.push_back({root, 0});
    state[root] = 1;
    while (!path.empty()) {
      // References into the vector's last element: `next` is advanced before the push_back below,
      // which may reallocate and leave both dangling.
      auto& [node, next] = path.back();
      const auto& children = m.nodes[node].children;
      if (next == children.size()) {
        state[node] = 2;
        path.pop_back();
        continue;
      }
      const auto child = static_cast<size_t>(children[next++]);
      // State 1 means the child is still on the current path, so it is an ancestor. State 2 is
      // skipped, which keeps the search linear in nodes and links even with shared children.
      if (state[child] == 1) return child;
      if (state[child] == 0) {
        state[child] = 1;
        path.push_back({child, 0});
      }
    }
  }
  return std::nullopt;
}

}  // namespace

// The constants tinygltf has beyond glTF's set, such as INT and DOUBLE, fall to 0, which is how
// validate_gltf_document recognises a type to refuse.
size_t gltf_component_size(int component_type) {
  switch (component_type) {
    case TINYGLTF_COMPONENT_TYPE_BYTE:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return 1;
    case TINYGLTF_COMPONENT_TYPE_SHORT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return 2;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
    case TINYGLTF_COMPONENT_TYPE_FLOAT: return 4;
    default: return 0;
  }
}

// Multiplied by the component size this gives the packed element size, such as 9 x 4 = 36 bytes
// for a float MAT3; column padding is not counted.
size_t gltf_component_count(int accessor_type) {
  switch (accessor_type) {
    case TINYGLTF_TYPE_SCALAR: return 1;
    case TINYGLTF_TYPE_VEC2: return 2;
    case TINYGLTF_TYPE_VEC3: return 3;
    case TINYGLTF_TYPE_VEC4:
    case TINYGLTF_TYPE_MAT2: return 4;
    case TINYGLTF_TYPE_MAT3: return 9;
    case TINYGLTF_TYPE_MAT4: return 16;
    default: return 0;
  }
}

// Each loop stops once an error exists, and only the first one is returned. The lists are checked
// independently, since each index is compared with a list size alone; just the cycle search
// depends on earlier results.
Status validate_gltf_document(const tinygltf::Model& m) {
  std::vector<std::string> errors;
  const size_t n_accessors = m.accessors.size(), n_views = m.bufferViews.size(), n_nodes = m.nodes.size();
  for (size_t i = 0; i < n_accessors && errors.empty(); ++i) {
    const auto& a = m.accessors[i];
    check_index(errors, "accessor", i, "bufferView", a.bufferView, n_views);
    if (gltf_component_size(a.componentType) == 0)
      errors.push_back(fmt::format("accessor {} has component type {}", i, a.componentType));
    if (gltf_component_count(a.type) == 0) errors.push_back(fmt::format("accessor {} has type {}", i, a.type));
    // An accessor without a view has no file bytes to bound its count, and reading it yields zeros
    // for every element, so it gets the lower cap: 1,048,576 elements pass, one more fails.
    if (a.count > kMaxGltfAccessorCount || (a.bufferView < 0 && a.count > kMaxUnbackedAccessorCount))
      errors.push_back(fmt::format("accessor {} holds {} elements, above the cap", i, a.count));
  }
  for (size_t i = 0; i < n_views && errors.empty(); ++i)
    check_index(errors, "bufferView", i, "buffer", m.bufferViews[i].buffer, m.buffers.size(), false);
  for (size_t i = 0; i < m.meshes.size() && errors.empty(); ++i) {
    for (const auto& p : m.meshes[i].primitives) {
      for (const auto& [name, accessor] : p.attributes)
        check_index(errors, "mesh", i, "accessor", accessor, n_accessors, false);
      for (const auto& target : p.targets)
        for (const auto& [name, accessor] : target) check_index(errors, "mesh", i, "accessor", accessor, n_accessors, false);
      // Indices and material are optional, unlike the attribute and morph target accessors above.
      check_index(errors, "mesh", i, "accessor", p.indices, n_accessors);
      check_index(errors, "mesh", i, "material", p.material, m.materials.size());
      if (p.mode < 0 || p.mode > TINYGLTF_MODE_TRIANGLE_FAN)
        errors.push_back(fmt::format("mesh {} has primitive mode {}", i, p.mode));
    }
  }
  const size_t n_textures = m.textures.size();
  for (size_t i = 0; i < m.materials.size() && errors.empty(); ++i) {
    const auto& mat = m.materials[i];
    for (int t : {mat.pbrMetallicRoughness.baseColorTexture.index, mat.pbrMetallicRoughness.metallicRoughnessTexture.index,
                  mat.normalTexture.index, mat.occlusionTexture.index, mat.emissiveTexture.index})
      check_index(errors, "material", i, "texture", t, n_textures);
    if (mat.alphaMode != "OPAQUE" && mat.alphaMode != "MASK" && mat.alphaMode != "BLEND")
      errors.push_back(fmt::format("material {} has alpha mode \"{}\"", i, mat.alphaMode));
    if (!has_length(mat.pbrMetallicRoughness.baseColorFactor, {0, 4}) || !has_length(mat.emissiveFactor, {0, 3}))
      errors.push_back(fmt::format("material {} has a factor of the wrong length", i));
  }
  for (size_t i = 0; i < n_textures && errors.empty(); ++i) {
    check_index(errors, "texture", i, "image", m.textures[i].source, m.images.size());
    check_index(errors, "texture", i, "sampler", m.textures[i].sampler, m.samplers.size());
  }
  for (size_t i = 0; i < m.images.size() && errors.empty(); ++i)
    check_index(errors, "image", i, "bufferView", m.images[i].bufferView, n_views);
  for (size_t i = 0; i < m.skins.size() && errors.empty(); ++i) {
    const auto& s = m.skins[i];
    // Joints must name real nodes, while the skeleton root and the inverse bind matrices may be
    // absent.
    for (int j : s.joints) check_index(errors, "skin", i, "node", j, n_nodes, false);
    check_index(errors, "skin", i, "node", s.skeleton, n_nodes);
    check_index(errors, "skin", i, "accessor", s.inverseBindMatrices, n_accessors);
  }
  for (size_t i = 0; i < n_nodes && errors.empty(); ++i) {
    const auto& node = m.nodes[i];
    check_index(errors, "node", i, "mesh", node.mesh, m.meshes.size());
    check_index(errors, "node", i, "skin", node.skin, m.skins.size());
    check_index(errors, "node", i, "camera", node.camera, m.cameras.size());
    // This check is what lets node_in_cycle index the node list without testing.
    for (int c : node.children) check_index(errors, "node", i, "child", c, n_nodes, false);
    if (!has_length(node.matrix, {0, 16}) || !has_length(node.translation, {0, 3}) ||
        !has_length(node.rotation, {0, 4}) || !has_length(node.scale, {0, 3}))
      errors.push_back(fmt::format("node {} has a transform of the wrong length", i));
  }
  for (size_t i = 0; i < m.scenes.size() && errors.empty(); ++i)
    for (int node : m.scenes[i].nodes) check_index(errors, "scene", i, "node", node, n_nodes, false);
  if (errors.empty()) check_index(errors, "document", 0, "scene", m.defaultScene, m.scenes.size());
  for (size_t i = 0; i < m.animations.size() && errors.empty(); ++i) {
    const auto& a = m.animations[i];
    for (const auto& c : a.channels) {
      // Compared with this animation's own samplers, not the model's texture samplers. The target
      // node may be absent, so code applying channels has to expect -1.
      check_index(errors, "animation", i, "sampler", c.sampler, a.samplers.size(), false);
      check_index(errors, "animation", i, "node", c.target_node, n_nodes);
      if (c.target_path != "translation" && c.target_path != "rotation" && c.target_path != "scale" &&
          c.target_path != "weights")
        errors.push_back(fmt::format("animation {} has target path \"{}\"", i, c.target_path));
    }
    for (const auto& s : a.samplers) {
      check_index(errors, "animation", i, "accessor", s.input, n_accessors, false);
      check_index(errors, "animation", i, "accessor", s.output, n_accessors, false);
      if (s.interpolation != "LINEAR" && s.interpolation != "STEP" && s.interpolation != "CUBICSPLINE")
        errors.push_back(fmt::format("animation {} has interpolation \"{}\"", i, s.interpolation));
    }
  }
  // Runs last and only without errors, because the search follows child indices that must already
  // be in range.
  if (errors.empty())
    if (const auto node = node_in_cycle(m)) errors.push_back(fmt::format("node {} is its own ancestor", *node));
  if (!errors.empty()) return fail(errors.front());
  return {};
}

// ---- Loading ----

Result<GltfDocument> parse_gltf_document(std::string_view bytes) {
  // Four matching bytes commit to the GLB path, so a truncated GLB fails as one instead of being
  // tried as JSON.
  if (bytes.size() >= 4 && bytes.substr(0, 4) == "glTF") return parse_glb(bytes);
  return parse_json(bytes, std::nullopt);
}

Result<GltfDocument> load_gltf_document(const std::filesystem::path& path) {
  auto bytes = read_file_bytes(path, kMaxGltfFileBytes);
  if (!bytes) return fail(bytes.error());
  // The file's bytes are gone once this returns, so the document may hold copies but no views into
  // them.
  return parse_gltf_document(*bytes);
}

bool is_glb_file(const std::filesystem::path& path) {
  // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; O_CLOEXEC keeps the
  // descriptor out of programs started meanwhile.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  char magic[4];
  size_t got = 0;
  // A read may deliver fewer bytes than asked, so it repeats until four are in; end of file or an
  // error stops it early.
  while (got < sizeof magic) {
    const ssize_t r = ::read(fd, magic + got, sizeof magic - got);
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  ::close(fd);
  // The count is tested first, so unfilled bytes of `magic` are not compared.
  return got == sizeof magic && std::memcmp(magic, "glTF", 4) == 0;
}

}  // namespace vv::gltf
