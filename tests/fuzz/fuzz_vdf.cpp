// Steam's VDF text through the one VDF reader and the three files read with it
// (loginusers.vdf, libraryfolders.vdf, registry.vdf), plus the registry query output and the
// quoted-value reader on every line. The tree must keep to the reader's caps.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "src/steam/login_users.h"
#include "src/steam/steam.h"
#include "src/steam/vdf.h"

namespace {

void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

// Keys below `node`; fails past the depth cap.
size_t count_keys(const vv::VdfNode& node, size_t depth, const vv::VdfLimits& limits) {
  if (depth > limits.max_depth) fail("a block nested past the depth cap");
  size_t n = 0;
  for (const vv::VdfNode& c : node.children) {
    if (!c.is_block && !c.children.empty()) fail("a pair with children");
    n += 1 + count_keys(c, depth + (c.is_block ? 1 : 0), limits);
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  const vv::VdfLimits small{.max_bytes = 4096, .max_depth = 4, .max_nodes = 64};
  for (const vv::VdfLimits& limits : {vv::VdfLimits{}, small}) {
    if (auto doc = vv::parse_vdf(text, limits)) {
      if (!doc->is_block || !doc->closed || !doc->key.empty()) fail("the root is not a plain block");
      if (count_keys(*doc, 0, limits) > limits.max_nodes) fail("more keys than the cap");
    }
  }

  for (const auto& a : vv::parse_login_users(text))
    if (a.account_id != static_cast<uint32_t>(a.steam_id_64)) fail("account id is not the low half of the id");
  (void)vv::steam_path_from_registry_vdf(text);
  (void)vv::library_folders_from_vdf(text);
  (void)vv::steam_path_from_reg_query(text);
  for (size_t pos = 0; pos <= size;) {
    size_t lf = text.find('\n', pos);
    if (lf == std::string_view::npos) lf = size;
    (void)vv::unescape_vdf_value(text.substr(pos, lf - pos));
    pos = lf + 1;
  }
  return 0;
}
