#pragma once
// The files a glTF document names, and the one rule that keeps them inside the glTF's folder.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vv::gltf {

// Each "%" followed by two hexadecimal digits becomes the byte they spell; every other byte,
// and a "%" without two digits after it, passes unchanged.
std::string percent_decode_uri(std::string_view uri);

// `relative` joined to `dir` when it stays inside `dir`: not absolute, not empty, no NUL, its
// lexically normal form neither is "." nor starts with "..", and with every symbolic link
// resolved (weakly_canonical) it still names something below `dir` resolved the same way. A
// link that leads out of the folder, or to the folder itself, gives none.
std::optional<std::filesystem::path> join_inside(const std::filesystem::path& dir, std::string_view relative);

// The file a URI of the document names: `dir` joined with the URI as written when that exists,
// else `dir` joined with the percent-decoded URI (existing or not). None, which counts as a
// file that does not exist, when the URI has a scheme ("file:", "data:", "C:"), or either form
// is absolute or leaves `dir`.
std::optional<std::filesystem::path> resolve_gltf_uri(const std::filesystem::path& dir, std::string_view uri);

}  // namespace vv::gltf
