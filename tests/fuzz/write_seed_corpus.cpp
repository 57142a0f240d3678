// Writes a starting corpus for the fuzz targets that take text or images, from small fixtures built
// here (images through the encoders, settings through the settings writer), into
// <folder>/<target>/. Run it by hand when a fixture changes:
//   build/tests/fuzz/write_seed_corpus tests/fuzz/corpus
#include <webp/encode.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>

#include "src/config_manager/settings.h"
#include "tests/fuzz/api_record_types.h"

namespace fs = std::filesystem;

namespace {

// Destination shared by all the sample functions: main sets it once from the command line before
// calling them, and put reads it on each write, so none of them may run earlier.
fs::path g_root;

// Writes one sample to <g_root>/<target>/<name>, making the folder on first use and replacing an
// older sample of the same name. The string goes out by its length, so NUL bytes inside it
// survive; put_bytes relies on this for images and write_api_records for record 0, whose first
// byte is NUL.
void put(const std::string& target, const std::string& name, const std::string& bytes) {
  const fs::path dir = g_root / target;
  fs::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary | std::ios::trunc) << bytes;
}

void put_bytes(const std::string& target, const std::string& name, const std::vector<uint8_t>& bytes) {
  put(target, name, std::string(bytes.begin(), bytes.end()));
}

// Reused by the console log, API record and bridge payload samples, so one edit changes all three.
// The first player is filled in and has markup in the name; the second has a name alone, which
// exercises absent members.
const std::string kLive =
    R"({"v":2,"side":"friendly","clock":"12:34","players":[{"n":"<b>Ann</b>","hid":7,"hn":"Haze","s":"12.5k",)"
    R"("l":9,"k":3,"d":1,"a":4,"o":0,"me":true,"dead":false,"it":[1,"upgrade_x","panorama:/x.png"]},{"n":"Bob"}]})";
// The ids cover a short number, a 17-digit one and "0", and the first name has both markup and
// outer spaces.
const std::string kRoster =
    R"({"v":2,"teams":[{"players":[{"n":" <b>Ann</b> ","id":"12345"},{"n":"Bob","id":"76561198000000001"}]},)"
    R"({"players":[{"n":"Cy","id":"0"}]}]})";

void console_log() {
  // One session from matchmaking to the main menu. It mixes bare line feeds with one CR LF, lines
  // with and without a prefix, and stops in the middle of a line, so a reader working line by line
  // meets an unfinished tail.
  put("console_log", "session.log",
      "[Client] unrelated\n"
      "[GC] Sending k_EMsgClientToGCStartMatchmaking\n"
      "[Client] Lobby for Match 42 created\r\n"
      "SDR server X Selecting STO#12 as primary Ping = 30=24+6\n"
      "SDR server X Requesting session from FRA#3 Ping = 20=18+2\n"
      "Remote host is in data center ' FRA '\n"
      "[Client] CL:  Connected to '1.2.3.4:27015'\n"
      "OnGameStateChanged: GameInProgress\n"
      "12:00:01 [VT-ROSTER] " + kRoster + "\n"
      "[12:00:01] [Panorama] [VT-LIVE] " + kLive + "\n"
      "Server: Game Paused\n"
      "Game Unpaused\n"
      "OnGameStateChanged: PostGame\n"
      "[Client] Loading map \"dl_hideout\"\n"
      "#Citadel_RP_MainMenu\n"
      "partial line without a line feed");
  // Broken UTF-8 at the places where text gets cut: a lone 0xFF, a lead byte C3 directly before a
  // line feed, and E2 82 at the end, two bytes of a three-byte character. The match number has 20
  // digits and exceeds the unsigned 64-bit maximum 18446744073709551615.
  put("console_log", "utf8_cut.log", "t\xff\n\xC3\xA9t\xC3\nLobby for Match 99999999999999999999 destroyed\n\xE2\x82");
  // The roster payload behind a chat speaker's name, where the tag does not start the message, and
  // then behind a different tag.
  put("console_log", "chat_echo.log", "[All] Bob: [VT-ROSTER] " + kRoster + "\n[HLX-LIVE-ROSTER] " + kRoster + "\n");
}

void vdf() {
  // The first user has an escaped quote inside a value; the second has no PersonaName and a
  // Timestamp that is not a number.
  put("vdf", "loginusers.vdf",
      "\"users\"\n{\n\t\"76561198000000001\"\n\t{\n\t\t\"AccountName\"\t\t\"ann\"\n\t\t\"PersonaName\"\t\t\"A\\\"nn\"\n"
      "\t\t\"MostRecent\"\t\t\"1\"\n\t\t\"Timestamp\"\t\t\"1700000000\"\n\t\t\"AllowAutoLogin\"\t\t\"1\"\n\t}\n"
      "\t\"76561198000000002\"\n\t{\n\t\t\"AccountName\"\t\t\"bob\"\n\t\t\"Timestamp\"\t\t\"x\"\n\t}\n}\n");
  // The second library spells its key PATH in capitals, has no apps block and holds doubled
  // backslashes in the file, as VDF escapes them.
  put("vdf", "libraryfolders.vdf",
      "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"/home/u/.local/share/Steam\"\n\t\t\"apps\"\n\t\t{\n"
      "\t\t\t\"1422450\"\t\t\"123\"\n\t\t}\n\t}\n\t\"1\"\n\t{\n\t\t\"PATH\"\t\t\"D:\\\\Games\\\\Steam\"\n\t}\n}\n");
  put("vdf", "registry.vdf",
      "\"Registry\"\n{\n\t\"HKCU\"\n\t{\n\t\t\"Software\"\n\t\t{\n\t\t\t\"Valve\"\n\t\t\t{\n\t\t\t\t\"Steam\"\n"
      "\t\t\t\t{\n\t\t\t\t\t\"SteamPath\"\t\t\"/home/u/.local/share/Steam\"\n\t\t\t\t\t\"AutoLoginUser\"\t\t\"ann\"\n"
      "\t\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n}\n");
  // Not VDF but the text of a registry query: CR LF line ends, a blank first line and a value that
  // itself contains spaces.
  put("vdf", "reg_query.txt",
      "\r\nHKEY_CURRENT_USER\\Software\\Valve\\Steam\r\n    SteamPath    REG_SZ    c:/program files (x86)/steam\r\n");
}

void settings() {
  vv::AppSettings s;
  // Must be written before the assignments below, which change the same object into the full
  // sample.
  put("settings", "defaults.json", vv::write_settings_text(s));
  s.selected_steam_id_64 = 76561198000000001ull;
  s.custom_steam_id_input = "ann";
  s.active_config_mode = vv::ConfigMode::Competitive;
  s.deadlock_dir = "/games/Deadlock";
  s.launch_extra_args = "-novid +fps_max 240";
  s.server_blocker.enabled = true;
  s.server_blocker.blocked_pops = {"fra", "sto"};
  s.server_blocker.start_minute_local = 0;
  // Minutes of the day run from 0 to 1439 (23 * 60 + 59), so this pair sits on both ends of the
  // range.
  s.server_blocker.end_minute_local = 1439;
  s.onboarding_dismissed = true;
  s.skipped_update_version = "1.2.3";
  put("settings", "full.json", vv::write_settings_text(s));
  put("settings", "custom_mode.json", R"({"settings_version":1,"active_config_mode":"Custom","server_blocker":{}})");
  // No preset applied: read as none, written back as "Stats".
  std::string null_mode = vv::write_settings_text(vv::AppSettings{});
  // The 7 counts the quotes of "Stats", so the string becomes a bare JSON null. If the default
  // settings text stops containing "Stats", find gives npos and replace throws std::out_of_range.
  null_mode.replace(null_mode.find(R"("Stats")"), 7, "null");
  put("settings", "null_mode.json", null_mode);
}

template <class T>
struct Sample {
  static T make() { return T{}; }
};
template <class T>
struct Sample<std::vector<T>> {
  // One default element instead of an empty list, so the sample shows the element's members and
  // not just [].
  static std::vector<T> make() { return {T{}}; }
};

// One document a record: the record written from its defaults, after the byte that picks it.
template <size_t... I>
void write_api_records(std::index_sequence<I...>) {
  (put("api_records", "record_" + std::to_string(I) + ".json",
       std::string(1, static_cast<char>(I)) +
           vv::json::write_json(Sample<std::tuple_element_t<I, vv::json::fuzzing::ApiRecordTypes>>::make(),
                                vv::json::JsonLayout::Pretty)),
   ...);
}

void api_records() {
  // One index for each type in the tuple, so a type added to ApiRecordTypes gets its sample
  // without a change here.
  write_api_records(std::make_index_sequence<std::tuple_size_v<vv::json::fuzzing::ApiRecordTypes>>{});
  // 44 here and 47 below are positions in ApiRecordTypes, like the index in write_api_records.
  // Reordering that tuple means adjusting both, or the payloads get read as other records.
  put("api_records", "live_payload.json", std::string(1, char(44)) + kLive);
  put("api_records", "roster_payload.json", std::string(1, char(47)) + kRoster);
}

void update_feed() {
  put("update_feed", "latest.json", R"({"version":"1.2.3","url":"https://example.invalid/v1.2.3","notes":"Fixes."})");
  // No notes, members in another order and an unknown nested member.
  put("update_feed", "no_notes.json", R"({"url":"u","version":"0.1.0","extra":[1,{"a":null}]})");
  // The same key twice with different values.
  put("update_feed", "twice.json", R"({"version":"1","version":"2","url":"u"})");
}

void bridge_payloads() {
  put("bridge_payloads", "live.json", kLive);
  put("bridge_payloads", "roster.json", kRoster);
  put("bridge_payloads", "live_enemy.json", R"({"v":3,"side":"enemy","players":[{}]})");
}

// Runs an stb encoder and gathers its output in memory. px must hold w * h * 4 bytes, since the
// channel count is fixed at 4. The parameter type is that of the BMP writer; PNG needs a row
// stride and JPEG a quality as well, so those two are wrapped in lambdas.
std::vector<uint8_t> stb_bytes(int (*fn)(stbi_write_func*, void*, int, int, int, const void*), int w, int h,
                               const std::vector<uint8_t>& px) {
  std::vector<uint8_t> out;
  // The encoder may deliver its output in several pieces, so each is appended. The lambda cannot
  // capture, because it has to convert to a plain function pointer; the vector travels through ctx
  // instead.
  fn([](void* ctx, void* data, int size) {
        auto* o = static_cast<std::vector<uint8_t>*>(ctx);
        o->insert(o->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
      },
     &out, w, h, 4, px.data());
  return out;
}

void image_decode() {
  const int w = 4, h = 3;
  std::vector<uint8_t> px;
  // Twelve pixels with i from 0 to 11, so the largest product is 11 * 21 = 231 and nothing wraps
  // in a byte. Alpha runs from 0 to 231, giving transparent and partly opaque pixels.
  for (int i = 0; i < w * h; ++i) px.insert(px.end(), {uint8_t(i * 20), uint8_t(255 - i * 20), uint8_t(i * 7), uint8_t(i * 21)});
  put_bytes("image_decode", "rgba.png", stb_bytes([](stbi_write_func* f, void* c, int w, int h, int comp, const void* d) {
              return stbi_write_png_to_func(f, c, w, h, comp, d, w * comp);
            }, w, h, px));
  put_bytes("image_decode", "rgb.jpg", stb_bytes([](stbi_write_func* f, void* c, int w, int h, int comp, const void* d) {
              return stbi_write_jpg_to_func(f, c, w, h, comp, d, 80);
            }, w, h, px));
  put_bytes("image_decode", "rgba.bmp", stb_bytes(stbi_write_bmp_to_func, w, h, px));
  uint8_t* out = nullptr;
  // libwebp allocates the output and the caller owns it: the bytes are copied into a vector before
  // WebPFree, and the pointer is then free to be reused for the lossy image.
  size_t n = WebPEncodeLosslessRGBA(px.data(), w, h, w * 4, &out);
  put_bytes("image_decode", "lossless.webp", std::vector<uint8_t>(out, out + n));
  WebPFree(out);
  n = WebPEncodeRGBA(px.data(), w, h, w * 4, 75.0f, &out);
  put_bytes("image_decode", "lossy.webp", std::vector<uint8_t>(out, out + n));
  WebPFree(out);
}

void text_numbers() {
  // Edges of number parsing: 2^64 - 1 with a plus sign, then 2^64, one too many; 3.5e38 is above
  // the largest float (about 3.4e38) but fits a double. The bad UTF-8 holds an overlong NUL (C0
  // 80), a surrogate half (ED A0 80) and the start of a code point above U+10FFFF (F4 90).
  const std::vector<std::pair<std::string, std::string>> texts = {
      {"decimal", "+18446744073709551615"}, {"overflow", "18446744073709551616"}, {"float", "-1.5e-7"},
      {"fraction", ".5"},                   {"big_float", "3.5e38"},              {"nan", "NaN"},
      {"utf8", "caf\xC3\xA9 \xF0\x9F\x98\x80 \xE2\x80\x83"},                     {"bad_utf8", "\xC0\x80\xED\xA0\x80\xF4\x90"},
  };
  for (const auto& [name, text] : texts) put("text_numbers", name + ".txt", text);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  // Has to come before the calls below, which all write under g_root.
  g_root = argv[1];
  console_log();
  vdf();
  settings();
  api_records();
  update_feed();
  bridge_payloads();
  image_decode();
  text_numbers();
  return 0;
}
