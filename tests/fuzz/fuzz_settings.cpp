// settings.json: the whole-file reader, the field-by-field recovery, and the server-blocker reader
// on the document and on its server_blocker member. Settings that read must write and read back to
// the same record (a null config mode as "Stats"); a text that reads whole recovers as the same
// record with nothing reset, and what any text recovers writes a file that reads.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "src/config_manager/settings.h"
#include "src/records/json/json_reader.h"
#include "src/records/json/json_value.h"
#include "src/server_blocker/server_blocker_settings_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const vv::SettingsRecovery recovered = vv::recover_settings_text(text);
  if (auto settings = vv::parse_settings_text(text)) {
    const std::string written = vv::write_settings_text(*settings);
    auto back = vv::parse_settings_text(written);
    // A null mode (no preset applied) is written as "Stats", the name every release reads.
    vv::AppSettings expected = *settings;
    if (!expected.active_config_mode) expected.active_config_mode = vv::ConfigMode::Stats;
    if (!back || !(*back == expected)) {
      std::fprintf(stderr, "settings do not read back:\n%s\n", written.c_str());
      std::abort();
    }
    if (!(recovered.settings == *settings) || !recovered.damage.reset.empty() || !recovered.damage.faults.empty()) {
      std::fprintf(stderr, "a whole settings text does not recover as itself\n");
      std::abort();
    }
  }
  if (!vv::parse_settings_text(vv::write_settings_text(recovered.settings))) {
    std::fprintf(stderr, "recovered settings do not write a file that reads\n");
    std::abort();
  }
  if (auto tree = vv::json::parse_json_value(text)) {
    (void)vv::read_server_blocker_settings(*tree);
    if (const vv::json::JsonValue* member = tree->find("server_blocker"))
      (void)vv::read_server_blocker_settings(*member);
  }
  return 0;
}
