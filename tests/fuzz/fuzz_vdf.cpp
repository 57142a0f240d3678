// Steam's VDF text: loginusers.vdf, libraryfolders.vdf (through the Deadlock folder search over
// a temporary Steam root) and registry.vdf, with the quoted-value reader on every line.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "src/steam/login_users.h"
#include "src/steam/steam.h"

namespace fs = std::filesystem;

namespace {

struct SteamRoot {
  fs::path root;
  SteamRoot() {
    std::error_code ec;
    fs::path dir = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    root = dir / ("vv_fuzz_vdf_" + std::to_string(::getpid()));
    fs::create_directories(root / "steamapps");
  }
  ~SteamRoot() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const SteamRoot steam;
  std::string_view text(reinterpret_cast<const char*>(data), size);

  (void)vv::parse_login_users(text);
  (void)vv::steam_path_from_registry_vdf(text);
  (void)vv::steam_path_from_reg_query(text);
  for (size_t pos = 0; pos <= size;) {
    size_t lf = text.find('\n', pos);
    if (lf == std::string_view::npos) lf = size;
    (void)vv::unescape_vdf_value(text.substr(pos, lf - pos));
    pos = lf + 1;
  }

  std::ofstream(steam.root / "steamapps" / "libraryfolders.vdf", std::ios::binary | std::ios::trunc)
      .write(text.data(), static_cast<std::streamsize>(text.size()));
  (void)vv::find_deadlock_dir(steam.root, vv::SteamSearch{});
  return 0;
}
