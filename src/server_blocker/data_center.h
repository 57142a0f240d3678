#pragma once
// The data centres the console log names ("Remote host is in data center '…'"), each with the
// ping and loss reported within the ten lines that follow, the last sighting per code winning.
// Only the log's last 2 MiB are read (by seeking, so a huge log costs the same).
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "src/server_blocker/sdr_records.h"

namespace vv {

inline constexpr uint64_t kDataCenterTailBytes = 2'097'152;

// The sightings of a log text (already cut to its tail).
DataCenterSightings data_center_sightings_of(std::string_view text);

// The sightings of the log's tail; empty when the file cannot be read or is no regular file (a FIFO is
// not waited for). A drive that does not answer can still hold it: the backend reads it.
DataCenterSightings detect_match_data_center(const std::filesystem::path& console_log);

}  // namespace vv
