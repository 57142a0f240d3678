/*
 * Maps a URI from a glTF document to a path below the document's folder, or to nothing. The
 * resolver refuses schemes, decodes percent escapes and puts both the raw and the decoded spelling
 * through the containment check before asking which one exists. That check looks first at the text
 * of the path, then at the path with its links resolved, because the text cannot show where a link
 * leads.
 */
#include "src/gltf/gltf_uri.h"

#include <algorithm>
#include <system_error>

namespace vv::gltf {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// scheme ":" at the start, the scheme being a letter followed by letters, digits, "+", "-", ".".
bool has_scheme(std::string_view uri) {
  if (uri.empty() || !is_alpha(uri[0])) return false;
  for (size_t i = 1; i < uri.size(); ++i) {
    const char c = uri[i];
    if (c == ':') return true;
    if (!is_alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

}  // namespace

std::string percent_decode_uri(std::string_view uri) {
  std::string out;
  out.reserve(uri.size());
  for (size_t i = 0; i < uri.size(); ++i) {
    if (uri[i] == '%' && i + 2 < uri.size()) {
      const int hi = hex_value(uri[i + 1]), lo = hex_value(uri[i + 2]);
      // Both digits must be valid, so "%2G" stays as it is. A decoded byte is not decoded again:
      // "%2541" becomes "%41", not "A".
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(uri[i]);
  }
  return out;
}

std::optional<std::filesystem::path> join_inside(const std::filesystem::path& dir, std::string_view relative) {
  if (relative.empty() || relative.find('\0') != std::string_view::npos) return std::nullopt;
  const std::filesystem::path rel(relative);
  if (rel.is_absolute() || rel.has_root_name() || rel.has_root_directory()) return std::nullopt;
  // Inner dots are folded before the test: "a/../b.png" becomes "b.png" and passes, while
  // "a/../../b.png" becomes "../b.png" and is refused.
  const std::filesystem::path normal = rel.lexically_normal();
  if (normal.empty() || normal == ".") return std::nullopt;
  if (*normal.begin() == "..") return std::nullopt;
  // Links are followed the way an open would follow them: the file they lead to must still lie
  // inside the folder, itself taken with its links resolved.
  std::filesystem::path joined = dir / rel;
  std::error_code ec;
  std::filesystem::path real_dir = std::filesystem::weakly_canonical(dir.empty() ? "." : dir, ec);
  if (ec) return std::nullopt;
  if (real_dir.filename().empty()) real_dir = real_dir.parent_path();  // a trailing separator
  const std::filesystem::path real = std::filesystem::weakly_canonical(joined, ec);
  if (ec) return std::nullopt;
  // Compares whole components, so "/data/ab" does not count as inside "/data/a". The folder must
  // be used up and the file must have components left; equal paths would mean the folder itself.
  const auto [in_dir, in_real] = std::mismatch(real_dir.begin(), real_dir.end(), real.begin(), real.end());
  if (in_dir != real_dir.end() || in_real == real.end()) return std::nullopt;
  return joined;
}

std::optional<std::filesystem::path> resolve_gltf_uri(const std::filesystem::path& dir, std::string_view uri) {
  if (has_scheme(uri)) return std::nullopt;
  const std::string decoded = percent_decode_uri(uri);
  // Decoding can bring out a scheme the raw text did not show: "file%3Ax" has none until it
  // becomes "file:x".
  if (has_scheme(decoded)) return std::nullopt;
  // Both spellings must pass although one is returned: "%2e%2e/x" stays inside as written but
  // decodes to "../x".
  const auto as_written = join_inside(dir, uri);
  const auto as_decoded = join_inside(dir, decoded);
  if (!as_written || !as_decoded) return std::nullopt;
  std::error_code ec;
  if (std::filesystem::exists(*as_written, ec)) return as_written;
  return as_decoded;
}

}  // namespace vv::gltf
