#pragma once
// Message bodies every synthetic demo is made of.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vv::synth {

// Where a Windows install of Deadlock keeps its game, as a recording's header names it.
inline constexpr std::string_view kDeadlockGameDirectory =
    "C:\\Program Files (x86)\\Steam\\steamapps\\common\\Deadlock\\game\\citadel";
// CDemoFileHeader with the demo magic text, a map and the game directory.
std::vector<uint8_t> file_header_body(std::string_view map_name,
                                      std::string_view game_directory = kDeadlockGameDirectory);
// CSVCMsg_ServerInfo with a 1/64 s tick interval and a map.
std::vector<uint8_t> server_info_body(std::string_view map_name);
// CDemoFileInfo: playback time, ticks and frames.
std::vector<uint8_t> file_info_body(float seconds, int32_t ticks);
// CDemoClassInfo of (class id, network name) rows; table names are "DT_" + name.
std::vector<uint8_t> class_info_body(const std::vector<std::pair<int32_t, std::string>>& classes);
// CDemoPacket around an embedded-message payload.
std::vector<uint8_t> packet_body(const std::vector<uint8_t>& payload);
// CUserMessage wrapper: inner type and its bytes.
std::vector<uint8_t> user_message_body(int32_t inner, const std::vector<uint8_t>& data);
// CNETMsg_Tick: the server's tick, which opens every packet of a recording the game writes.
std::vector<uint8_t> net_tick_body(uint32_t server_tick);

// One axis of a game position (inches) as the game networks it: the cell of 512 inches it lies
// in, cell 32 starting at the origin, and the offset within that cell.
struct GameCell {
  int64_t cell = 0;
  float offset = 0.0f;
};
inline constexpr int64_t kOriginCell = 32;
GameCell game_cell(float inches);
// The position a cell and an offset give.
inline float game_coordinate(int64_t cell, float offset) {
  return static_cast<float>(cell - kOriginCell) * 512.0f + offset;
}

}  // namespace vv::synth
