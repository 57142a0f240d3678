#pragma once
// Message bodies every synthetic demo is made of.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vv::synth {

// CDemoFileHeader with the demo magic text, a map and the game directory.
std::vector<uint8_t> file_header_body(std::string_view map_name);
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

}  // namespace vv::synth
